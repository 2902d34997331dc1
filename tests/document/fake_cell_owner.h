// A document as cells see it, registered as the active one for a test.
#pragma once

#include "cell_owner.h"

#include <string>

class FakeCellOwner : public ICellOwner {
public:
    FakeCellOwner() : m_scope(this) {}

    std::string GetTableKey() const override { return tableKey; }
    int GetCellCount() const override { return cellCount; }
    void SetModifiedFlag(BOOL on) override { modified = on; }
    BOOL IsBlankTable() const override { return blankTable; }
    BOOL IsSingleCellRollover() const override { return singleCell; }

    std::string tableKey = "page";
    int cellCount = 1;
    BOOL modified = FALSE;
    BOOL blankTable = FALSE;
    BOOL singleCell = TRUE;

private:
    ScopedActiveCellOwner m_scope;
};
