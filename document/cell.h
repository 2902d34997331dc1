// CCell: one rectangle of the slicing table between neighbouring slice
// lines, with its output settings, link, output file, rollover data and the
// external image or background it may show. The document keeps its cells in
// row-major order and replaces all of them whenever it derives them anew.
#pragma once

#include "cell_image_holder.h"
#include "cell_image_source.h"
#include "cell_java.h"
#include "cell_opti.h"
#include "cell_prop.h"
#include "emphasis_area.h"
#include "geometry.h"
#include "object.h"
#include "owned_ptr.h"

#include <cstdint>
#include <memory>
#include <string>

// Cell kinds.
inline constexpr int kCellDocumentImage = 0; // the document image under the cell
inline constexpr int kCellExternalImage = 1; // an external image file
inline constexpr int kCellNoImage = 2;       // a background or nothing

class ICellOwner;

// A cell's output file written ahead, off the UI thread: prepared and taken
// on the UI thread, written on any thread.
struct CellOutputJob {
    ICellOwner* owner = nullptr;
    int index = -1;
    std::unique_ptr<CLMEArea> area;
    std::string path;
    bool written = false;
};

class CCell : public CObject {
    QLM_DECLARE_SERIAL(CCell)

public:
    CCell();
    ~CCell() override;
    CCell(const CCell&) = delete;
    CCell& operator=(const CCell&) = delete;

    // Places the cell and gives it default settings (from null) or takes
    // over the settings, output file and sources of `from`, which keeps
    // copies of the sources.
    void Init(int row, int column, const RECT* rect, CCell* from);
    // Snapshot form: kind, the two source references, then link, output
    // settings and rollover data as objects. Loading changes nothing until
    // all of it has been read.
    void Serialize(CArchive& ar) override;

    // "%dx%d" of row + 1 and column + 1.
    void GetSizeText(std::string* out) const;
    // base [+ size text] + "."; "" when there is no active document.
    void GetFileTitle(std::string* out, const std::string& base, BOOL addSize) const;
    // The output file name; see the definition.
    void GetFileName(std::string* out, BOOL withExtension);
    // Sets the cached base name; a name holding a path separator or ".." is
    // refused (FALSE, nothing changed).
    BOOL SetName(const std::string& name);
    const std::string& GetName() const { return m_name; }

    int GetKind() const { return m_kind; }
    void SetKind(int kind) { m_kind = kind; }
    int GetRow() const { return m_row; }
    int GetColumn() const { return m_column; }
    const RECT& GetRect() const { return m_rect; }
    // Moves the cell only (rectangles-only derivations keep every setting).
    void SetRect(const RECT& rect) { m_rect = rect; }
    // Places a cell read from a snapshot without touching its settings.
    void SetRowColumn(int row, int column) {
        m_row = row;
        m_column = column;
    }

    CCellImageSource* GetExternalSource() const { return m_external.get(); }
    CCellImageSource* GetBackgroundSource() const { return m_background.get(); }
    void SetExternalSource(std::unique_ptr<CCellImageSource> source);
    void SetBackgroundSource(std::unique_ptr<CCellImageSource> source);
    std::unique_ptr<CCellImageSource> TakeExternalSource() { return std::move(m_external); }
    std::unique_ptr<CCellImageSource> TakeBackgroundSource() { return std::move(m_background); }

    CCellOpti& Opti() { return m_opti; }
    const CCellOpti& Opti() const { return m_opti; }
    CCellProp& Prop() { return m_prop; }
    const CCellProp& Prop() const { return m_prop; }
    CCellImageHolder& Holder() { return m_holder; }
    CCellJava& Java() { return m_java; }
    const CCellJava& Java() const { return m_java; }
    COwnedPtr& FirstCache() { return m_firstCache; }
    COwnedPtr& SecondCache() { return m_secondCache; }

    // The file holding the cell's optimised image: the one written earlier
    // while it still exists, else a new temporary file. *written becomes 1
    // whenever a file is delivered. FALSE after a recorded error.
    BOOL GetOutputImageFile(std::string* out, int* written);
    // Makes the cell's image file exist at *targetPath, which the automatic
    // batch runs first rename by the batch naming rules; the run's output
    // total grows by its size while it is collected. FALSE after a recorded
    // error; a file already copied then stays.
    BOOL SaveBatchImage(std::string* targetPath, int* written);
    // Writing ahead what GetOutputImageFile would write: Prepare is FALSE
    // when the cell has its file. Write cuts the cell's picture and writes
    // it, recording no message anywhere but in the thread's error
    // information; a picture with a mask (it needs a backdrop) is left to
    // GetOutputImageFile. Take holds the written file as GetOutputImageFile
    // would have. The owner of a job not taken deletes its file.
    BOOL PrepareOutputJob(int index, CellOutputJob* job) const;
    void WriteOutputJob(CellOutputJob* job) const;
    void TakeOutputJob(CellOutputJob* job);

    void SetPropertiesOnly(int on) { m_propertiesOnly = on; }
    int IsPropertiesOnly() const { return m_propertiesOnly; }
    // The source references of the last load (0 none), for the undo items.
    DWORD GetLoadedExternalRef() const { return m_loadedExternalRef; }
    DWORD GetLoadedBackgroundRef() const { return m_loadedBackgroundRef; }

private:
    // A copy of the source for `from`, which hands its own object to this
    // cell; on failure shows 1001 with the step of the allocation or copy.
    static std::unique_ptr<CCellImageSource> CopySource(const CCellImageSource* source,
                                                        int allocStep, int copyStep);

    std::unique_ptr<CCellImageSource> m_external;
    std::unique_ptr<CCellImageSource> m_background;
    int m_kind = kCellDocumentImage;
    std::string m_name;
    int m_row = 0;
    int m_column = 0;
    RECT m_rect{};
    CCellOpti m_opti;
    CCellProp m_prop;
    CCellImageHolder m_holder;
    COwnedPtr m_firstCache;
    COwnedPtr m_secondCache;
    CCellJava m_java;
    int m_propertiesOnly = 0;
    DWORD m_loadedExternalRef = 0;
    DWORD m_loadedBackgroundRef = 0;
};

namespace qlm {

// The output-size collection of the automatic batch: turned on with a zero
// total before a file is saved, read and cleared afterwards. While it is on,
// every cell image an automatic run places adds the size of its file.
void StartOutputSizeCollection();
// The total collected; collection ends and the total is cleared.
std::uint64_t FinishOutputSizeCollection();
bool IsCollectingOutputSize();
std::uint64_t CollectedOutputSize();

// The name the automatic batch runs give a cell's planned output file: the
// prefix and suffix of the run's settings around the planned name, with
// "$[Setting]" and "$[Name]" filled from the settings, cut so that the path
// stays below 250 bytes. Outside launch modes 1 and 32 the path is returned
// unchanged.
std::string MakeBatchOutputPath(const std::string& plannedPath, const CCellOpti& settings);

} // namespace qlm
