#ifndef OFD_OFD_H
#define OFD_OFD_H

// Writer of OFD documents (GB/T 33190-2016) made of one JPEG image per page.
// Calling order: init_context, add_customdata*, add_jpeg_image/add_jpeg_buffer
// per page in document order, create_document, destory_context.

#include <cstdint>

namespace ofd {

// Handle of one writer context.
typedef void *ofd_context;

// Result codes of the operations, also kept as the context's last error.
enum ofd_result {
    OFD_OK = 0,
    OFD_ERR_NO_CONTEXT = -1,   // get_lasterror without a context
    OFD_ERR_NO_PAGES = -2,     // create_document on a context without pages
    OFD_ERR_CANCELLED = -3,    // the callback cancelled the document
    OFD_ERR_BAD_JPEG = -4,     // the data is not a JPEG image the writer can read
    OFD_ERR_PAGE_IMAGE = -5,   // a page image (or the work folder) cannot be placed
    OFD_ERR_XML_BUILD = -6,    // an XML part cannot be built
    OFD_ERR_XML_WRITE = -7,    // an XML part cannot be written
    OFD_ERR_PACK = -9,         // the package cannot be packed into the output file
};

// Document information, read once by init_context.
struct ofd_docinfo
{
    uint16_t dpi;           // scan resolution; density of pages whose JPEG header gives none
    uint16_t page_width;    // default page area, millimetres
    uint16_t page_height;
    const char *creator;
    const char *creator_version;
};

// Progress and messages of create_document; the caller keeps it alive while
// the context exists.
class ofd_callback
{
public:
    // A step (code 0) or an error (code -1).
    virtual void showMessage(const char *text, int code) = 0;
    // Before page `position` (from 1) of `total`; set `cancel` to stop with -3.
    virtual void onPosChanging(long long total, long long position, bool &cancel) = 0;
    // After page `position` of `total` is complete in the package.
    virtual void onPosChanged(long long total, long long position) = 0;
    virtual ~ofd_callback() = default;
};

// A new context; `callback` may be null.
ofd_context init_context(ofd_docinfo *doc, ofd_callback *callback = nullptr);

// Appends a custom data item (name, value, type) to the document information.
int add_customdata(ofd_context ctx, const char *name, const char *value, const char *type);

// Appends a page from a JPEG file (copied into the package by create_document).
// 0, or -4 when the file cannot be read or is not a usable JPEG.
int add_jpeg_image(ofd_context ctx, const char *img_file);

// Appends a page from the caller's JPEG bytes, which must stay valid until
// create_document has returned. 0 or -4.
int add_jpeg_buffer(ofd_context ctx, const unsigned char *buff, uint32_t size);

// Writes the OFD file `out_ofd_file` (UTF-8 path). 0 or a negative code. The
// file is replaced only by a complete document; on failure nothing is left in
// its place and an earlier file of that name stays as it was.
int create_document(ofd_context ctx, const char *out_ofd_file);

// The context's last error; -1 without a context.
int get_lasterror(ofd_context ctx);

// Releases the context; nothing for a null one.
void destory_context(ofd_context ctx);

}  // namespace ofd

#endif
