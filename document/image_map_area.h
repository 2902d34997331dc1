// CQIMArea: one hot area of the image map: a shape, a link and an ALT text.
#pragma once

#include "anchor.h"
#include "object.h"
#include "shape.h"

#include <memory>
#include <string>

class CQIMArea : public CObject {
    QLM_DECLARE_SERIAL(CQIMArea)

    CQIMArea();
    ~CQIMArea() override;
    CQIMArea(const CQIMArea&) = delete;
    CQIMArea& operator=(const CQIMArea&) = delete;

    // The shape as an object, the link as a CQAnchor object, the ALT text.
    // Storing an area without a shape fails (generic); loading one whose link
    // is missing fails with a bad index.
    void Serialize(CArchive& ar) override;

    virtual void DeleteShape();
    // A clone of the other's shape (when it has one), its link and ALT text.
    void CopyFrom(const CQIMArea* other);
    // With shape: its clone. With source: a clone of its shape when no shape
    // was given, then its link and ALT text. Without source: the image-map
    // defaults of the preferences. FALSE when a clone cannot be made.
    BOOL SetDefaults(const CQShape* shape, const CQIMArea* source);
    // The AREA tag of the area within the cell (coordinates relative to the
    // cell); FALSE, and out untouched, for an area outside the cell or of a
    // kind a page cannot hold (ovals, lines).
    BOOL WriteHtml(std::string* out, const RECT* cell) const;

    CQShape* GetShape() const { return m_shape.get(); }
    // Takes the shape (may be null).
    void SetShape(std::unique_ptr<CQShape> shape) { m_shape = std::move(shape); }
    CQAnchor& GetLink() { return m_link; }
    const CQAnchor& GetLink() const { return m_link; }
    const std::string& GetAlt() const { return m_alt; }
    void SetAlt(std::string alt) { m_alt = std::move(alt); }

private:
    std::unique_ptr<CQShape> m_shape;
    CQAnchor m_link;
    std::string m_alt;
};
