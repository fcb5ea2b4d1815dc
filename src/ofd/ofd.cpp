/*
 * Turns a list of JPEG pages into an OFD package: a zip archive of XML parts and page images. A
 * context from init_context collects pages and custom data; adding a page only probes its JPEG
 * header and records where the bytes are. create_document then numbers the pages, lays out the
 * package in a private work folder, packs that folder and deletes it. The ids and paths set during
 * numbering tie the XML parts together, so they must be in place before a part is built. Failures
 * are returned as codes and kept in the context for get_lasterror, while broken preconditions
 * abort the program.
 */
#include "ofd.h"

#include "installroot.h"
#include "minizip.h"
#include "utils.h"
#include "xmlwrapper.h"

#include <QRandomGenerator>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <iterator>
#include <memory>
#include <new>
#include <string>
#include <vector>

namespace ofd {
namespace {

constexpr const char *kNamespace = "http://www.ofdspec.org/2016";
// Only named in the declaration: nothing here converts text, so the creator and custom data
// strings must already be in this encoding. As a constant it also outlives the documents, whose
// declarations keep the bare pointer.
constexpr const char *kEncoding = "gb2312";
constexpr const char *kVersion = "1.0";
// Bounds the retries after a name collision; any other mkdir error ends the search at once.
constexpr int kWorkFolderAttempts = 16;
constexpr double kFallbackDpi = 300.0;

using XmlPtr = std::shared_ptr<XML::CXmlReader>;
using Node = rapidxml::xml_node<char>;

struct ofd_custom_item
{
    std::string name, value, type;
};

// Filled in two stages: make_page sets pixel size, density and physical size when the page is
// added, and create_document sets index, ids and paths. Neither kind holds the image bytes itself,
// so the source file or the caller's buffer must stay in place until create_document has returned.
struct ofd_page
{
    int kind = 0;   // 0: the image is a file; 1: a buffer of the caller
    std::string source;
    const unsigned char *data = nullptr;
    uint32_t size = 0;
    uint32_t width = 0, height = 0;
    double hdpi = 0, vdpi = 0;
    std::string image_name;
    std::string content_path;
    int index = 0;
    float phys_width = 0, phys_height = 0;
    uint32_t page_id = 0, layer_id = 0, image_id = 0, res_id = 0;
};

// The object behind an ofd_context. `unit_id` is the highest id handed out so far and is written
// as MaxUnitID; numbering carries on from it and never goes back.
struct ofd_document
{
    std::string creator, creator_version;
    float page_width = 0, page_height = 0;
    uint16_t hdpi = 0, vdpi = 0;
    uint32_t unit_id = 0;
    std::vector<ofd_custom_item> custom;
    std::vector<ofd_page> pages;
    ofd_callback *callback = nullptr;
    int32_t last_error = OFD_OK;
};

// For mistakes of the calling program, not for bad input, which gets an error code. Unlike assert,
// it stays active when NDEBUG is defined.
void require(bool condition, const char *text)
{
    if (!condition) {
        std::fprintf(stderr, "ofd: requirement failed: %s\n", text);
        std::abort();
    }
}

// An unchecked cast: `ctx` must come from init_context and not have been destroyed yet.
ofd_document *document(ofd_context ctx)
{
    return static_cast<ofd_document *>(ctx);
}

// JPEG stores its 16-bit values high byte first: the bytes 0x01 0x2C give 300.
unsigned be16(const unsigned char *p)
{
    return unsigned(p[0]) << 8 | p[1];
}

// Numbers go through to_chars so that a comma-decimal desktop locale never
// reaches the XML ("%f" would write 210,000000 there).
std::string number(uint32_t value)
{
    // The largest value, 4294967295, has ten digits, so the conversion cannot run out of room.
    char text[16];
    const auto r = std::to_chars(text, text + sizeof text, value);
    return std::string(text, r.ptr);
}

std::string millimetres(float value)
{
    // The largest float has 39 digits before the point, so with a sign and six decimals it still
    // fits. 210 becomes "210.000000".
    char text[64];
    const auto r = std::to_chars(text, text + sizeof text, double(value), std::chars_format::fixed, 6);
    return r.ec == std::errc() ? std::string(text, r.ptr) : std::string("0.000000");
}

// An OFD box is the origin followed by width and height; boxes here start at the origin.
std::string box(float width, float height)
{
    return "0 0 " + millimetres(width) + " " + millimetres(height);
}

// Density of the JFIF header right after the start of image, in dots per
// inch; 0 when the file has no JFIF header or it records no density.
void jfif_density(const unsigned char *data, size_t length, double *hdpi, double *vdpi)
{
    *hdpi = *vdpi = 0;
    // Marker, two length bytes, then the identifier with its closing zero. The length bytes are
    // place holders and are not compared.
    static const unsigned char jfif[] = {0xFF, 0xE0, 0, 0, 'J', 'F', 'I', 'F', 0};
    if (length < 18 || data[2] != jfif[0] || data[3] != jfif[1]
        || !std::equal(jfif + 4, jfif + 9, data + 6))
        return;
    // Offsets from the start of the file: the unit is at 13, the horizontal density at 14 and the
    // vertical one at 16, which is why 18 bytes are needed.
    const double h = be16(data + 14), v = be16(data + 16);
    // Unit 1 is dots per inch and unit 2 dots per centimetre, so 118 per centimetre becomes 299.72
    // dpi. With unit 0 the two values are only an aspect ratio, and the densities stay 0.
    if (data[13] == 1) {
        *hdpi = h;
        *vdpi = v;
    } else if (data[13] == 2) {
        *hdpi = h * 2.54;
        *vdpi = v * 2.54;
    }
}

// The JPEG probe: pixel size and components from the first baseline,
// extended or progressive frame header, densities from the JFIF header.
bool get_jpeg_info(const unsigned char *data, size_t length, uint16_t *width, uint16_t *height,
                   uint8_t *components, double *hdpi, double *vdpi)
{
    // Start of image followed by the first byte of the next marker. The minimum of 18 bytes also
    // covers the fixed offsets read before the loop begins its own bounds checks.
    if (!data || length < 18 || data[0] != 0xFF || data[1] != 0xD8 || data[2] != 0xFF)
        return false;
    jfif_density(data, length, hdpi, vdpi);
    // A segment's length counts its own two bytes but not the marker. The first segment's marker
    // is at 2 and its length at 4, so a JFIF header of length 16 puts the next marker at 20.
    size_t p = 4 + be16(data + 4);
    for (;;) {
        // Each pass must land exactly on a marker; a wrong length or a cut-off file ends the probe
        // here.
        if (p + 1 >= length || data[p] != 0xFF)
            return false;
        const unsigned char marker = data[p + 1];
        if (marker == 0xC0 || marker == 0xC1 || marker == 0xC2) {
            // A frame header holds marker, length and one precision byte, then height at 5, width
            // at 7 and the component count at 9, counted from the marker.
            if (p + 9 >= length)
                return false;
            *height = uint16_t(be16(data + p + 5));
            *width = uint16_t(be16(data + p + 7));
            *components = data[p + 9];
            return true;
        }
        // Steps over the marker and then over the length it announces: a marker at 20 with length
        // 67 leads to 22 and then 89. Each pass moves forward by at least two bytes, so damaged
        // data cannot loop forever.
        p += 2;
        if (p + 1 >= length)
            return false;
        p += be16(data + p);
    }
}

// Fills the measured fields of `page` and leaves its source to the caller. It does not touch the
// page list, so a rejected JPEG changes nothing in the document.
bool make_page(ofd_document &doc, const unsigned char *data, size_t length, ofd_page &page)
{
    uint16_t width = 0, height = 0;
    uint8_t components = 0;
    double hdpi = 0, vdpi = 0;
    // A zero width or height is refused because it would give a page without area.
    if (!get_jpeg_info(data, length, &width, &height, &components, &hdpi, &vdpi) || width == 0 || height == 0)
        return false;
    // A page without a recorded density takes the scan's resolution, so its
    // physical size matches what was scanned.
    const double store = doc.hdpi ? double(doc.hdpi) : kFallbackDpi;
    page.width = width;
    page.height = height;
    page.hdpi = hdpi > 0 ? hdpi : store;
    page.vdpi = vdpi > 0 ? vdpi : store;
    // Pixels to millimetres at 25.4 per inch: 2480 pixels at 300 dpi give about 209.97 mm, close
    // to the width of A4. Each direction uses its own density, so scans with unequal resolutions
    // keep their proportions.
    page.phys_width = float(width * 25.4 / page.hdpi);
    page.phys_height = float(height * 25.4 / page.vdpi);
    return true;
}

// The callback is optional; progress texts carry code 0 and failures -1.
void message(const ofd_document &doc, const char *text, int code)
{
    if (doc.callback)
        doc.callback->showMessage(text, code);
}

// Returns the code it records, so a failing step can report, store and leave in one return
// statement.
int fail(ofd_document &doc, const char *text, int code)
{
    message(doc, text, -1);
    doc.last_error = code;
    return code;
}

std::string generic_time(int with_time)
{
    const std::time_t now = std::time(nullptr);
    // Local time, not UTC. tm_year counts from 1900 and tm_mon from 0, hence the offsets below.
    std::tm local {};
    localtime_r(&now, &local);
    char text[64];
    if (with_time)
        std::snprintf(text, sizeof text, "%d-%02d-%02d %02d:%02d:%02d", local.tm_year + 1900, local.tm_mon + 1,
                      local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
    else
        std::snprintf(text, sizeof text, "%d-%02d-%02d", local.tm_year + 1900, local.tm_mon + 1, local.tm_mday);
    return text;
}

// 32 lowercase hex digits shaped like a version-4 UUID (digit 12 is "4",
// digit 16 one of 8, 9, a, b), drawn from the system's random source so two
// documents made in the same second still differ.
std::string document_id()
{
    static const char hex[] = "0123456789abcdef";
    std::string id;
    // Each pass adds two digits, so k = 6 writes digits 12 and 13, and k = 8 writes digits 16 and
    // 17.
    for (int k = 0; k < 16; ++k) {
        const unsigned r = QRandomGenerator::system()->bounded(255u);
        if (k == 6) {
            id += '4';
            id += hex[r % 15];
        } else if (k == 8) {
            id += "89ab"[QRandomGenerator::system()->generate() % 4];
            id += hex[r % 15];
        } else {
            // High half first: 0xA7 becomes "a7".
            id += hex[r >> 4];
            id += hex[r & 15];
        }
    }
    return id;
}

// A new private folder in the scan work area with an unpredictable name; an
// existing entry of that name (someone else's folder or a planted link) is
// never reused. Empty when none could be made.
std::string create_work_folder()
{
    const std::string area = InstallRoot::ScanTmpDirStd();
    static const char hex[] = "0123456789abcdef";
    for (int attempt = 0; attempt < kWorkFolderAttempts; ++attempt) {
        std::string name;
        // Eight random bytes make a name of sixteen hex digits.
        for (int i = 0; i < 8; ++i) {
            const unsigned r = QRandomGenerator::system()->bounded(256u);
            name += hex[r >> 4];
            name += hex[r & 15];
        }
        const std::string folder = area + "/" + name;
        // mkdir never succeeds on an existing entry, so success proves that the folder is new, and
        // mode 0700 keeps other users out of the scans.
        if (::mkdir(folder.c_str(), 0700) == 0)
            return folder;
        // Only a taken name is worth another try; a missing area or a lack of rights would fail
        // the same way again.
        if (errno != EEXIST)
            break;
    }
    return {};
}

// Creates one level only, so a parent has to be made before its child. A folder that already
// exists counts as a failure.
bool create_folder(const std::string &path)
{
    return ::mkdir(path.c_str(), 0700) == 0;
}

// Builds a part with `build` in a new document; null when it cannot be made.
template<class Build>
XmlPtr make_part(const char *root, Build build)
{
    // `build` receives the root element with the namespace already set and returns false to
    // discard the part. The catch also covers the strings that `build` composes, so running out of
    // memory anywhere in it gives null.
    try {
        auto xml = std::make_shared<XML::CXmlReader>();
        Node *node = XML::Xml_CreateDocument(xml->Document(), root, kEncoding, kVersion);
        if (!node || !XML::Xml_AppendAttribute(node, "xmlns:ofd", kNamespace) || !build(node))
            return nullptr;
        return xml;
    } catch (const std::bad_alloc &) {
        return nullptr;
    }
}

// Appends an element; null when the parent is null or memory runs out.
Node *append(Node *parent, const char *name, const std::string &value = std::string())
{
    // Passing a null parent through as null lets callers chain appends and test only the last
    // result.
    return XML::Xml_AppendNode(parent, name, value.c_str());
}

// False for a null node, so an element that could not be appended is noticed at its first
// attribute.
bool attribute(Node *node, const char *name, const std::string &value)
{
    return XML::Xml_AppendAttribute(node, name, value.c_str());
}

XmlPtr to_document_xml(const ofd_document &doc)
{
    return make_part("ofd:Document", [&doc](Node *root) {
        Node *common = append(root, "ofd:CommonData");
        // Also catches a null `common`, since appending to it yields null. number(doc.unit_id) is
        // the final maximum only because every page was numbered beforehand.
        if (!append(common, "ofd:MaxUnitID", number(doc.unit_id))
            || !append(append(common, "ofd:PageArea"), "ofd:PhysicalBox", box(doc.page_width, doc.page_height))
            || !append(common, "ofd:DocumentRes", "DocumentRes.xml"))
            return false;
        Node *pages = append(root, "ofd:Pages");
        if (!pages)
            return false;
        for (const ofd_page &page : doc.pages) {
            Node *node = append(pages, "ofd:Page");
            // BaseLoc is relative to this part's folder, Doc_0, which is where write_package puts
            // the page files.
            if (!attribute(node, "ID", number(page.page_id)) || !attribute(node, "BaseLoc", page.content_path))
                return false;
        }
        return true;
    });
}

XmlPtr to_document_res_xml(const ofd_document &doc)
{
    return make_part("ofd:Res", [&doc](Node *root) {
        Node *medias = append(root, "ofd:MultiMedias");
        // The base "Res" is the folder that write_package fills with images, so MediaFile below
        // needs only the bare file name.
        if (!attribute(root, "BaseLoc", "Res") || !medias)
            return false;
        for (const ofd_page &page : doc.pages) {
            Node *media = append(medias, "ofd:MultiMedia");
            // The same res_id appears as ResourceID in the page's own part; that match is what
            // connects a page to its image.
            if (!attribute(media, "ID", number(page.res_id)) || !attribute(media, "Type", "Image")
                || !append(media, "ofd:MediaFile", page.image_name))
                return false;
        }
        return true;
    });
}

XmlPtr to_ofd_xml(const ofd_document &doc)
{
    return make_part("ofd:OFD", [&doc](Node *root) {
        if (!attribute(root, "DocType", "OFD") || !attribute(root, "Version", "1.1"))
            return false;
        Node *body = append(root, "ofd:DocBody");
        Node *info = append(body, "ofd:DocInfo");
        // The id is drawn anew on each build, so two packages made from one context have different
        // ids. A null `body` or `info` shows up here too.
        if (!append(info, "ofd:DocID", document_id()) || !append(info, "ofd:CreationDate", generic_time(0))
            || !append(info, "ofd:ModDate", generic_time(1)) || !append(info, "ofd:Creator", doc.creator)
            || !append(info, "ofd:CreatorVersion", doc.creator_version))
            return false;
        // The container is written only when there is something to put in it. If it cannot be
        // made, the first item's attribute call reports it.
        if (!doc.custom.empty()) {
            Node *datas = append(info, "ofd:CustomDatas");
            for (const ofd_custom_item &item : doc.custom) {
                Node *data = append(datas, "ofd:CustomData", item.value);
                if (!attribute(data, "Name", item.name) || !attribute(data, "Type", item.type))
                    return false;
            }
        }
        // Relative to the archive root, where this part is stored beside the Doc_0 folder.
        return append(body, "ofd:DocRoot", "Doc_0/Document.xml") != nullptr;
    });
}

XmlPtr to_ofd_page_context(ofd_page &page)
{
    return make_part("ofd:Page", [&page](Node *root) {
        const std::string w = millimetres(page.phys_width), h = millimetres(page.phys_height);
        Node *area = append(root, "ofd:Area");
        Node *content = append(root, "ofd:Content");
        Node *layer = append(content, "ofd:Layer");
        Node *image = append(layer, "ofd:ImageObject");
        // The elements above are not tested one by one, because a null one fails in this chain.
        // CTM stretches the image's unit square to the page size in millimetres: a page of 210 by
        // 297 gets "210.000000 0 0 297.000000 0 0". With Boundary equal to the page box, the image
        // covers the whole page.
        return append(area, "ofd:PhysicalBox", box(page.phys_width, page.phys_height))
            && attribute(layer, "ID", number(page.layer_id)) && attribute(image, "ID", number(page.image_id))
            && attribute(image, "CTM", w + " 0 0 " + h + " 0 0") && attribute(image, "Boundary", box(page.phys_width, page.phys_height))
            && attribute(image, "ResourceID", number(page.res_id));
    });
}

}  // namespace

// Copies the texts and numbers, so `doc` may go away after the call, but keeps the callback
// pointer, which must stay valid as long as the context is used. The caller owns the result and
// releases it with destory_context; null means that there was no memory for it.
ofd_context init_context(ofd_docinfo *doc, ofd_callback *callback)
{
    require(doc != nullptr, "doc != nullptr");
    require(doc->creator && doc->creator_version, "doc->creator && doc->creator_version");
    auto *d = new (std::nothrow) ofd_document;
    if (!d)
        return nullptr;
    d->creator = doc->creator;
    d->creator_version = doc->creator_version;
    d->page_width = float(doc->page_width);
    d->page_height = float(doc->page_height);
    d->hdpi = d->vdpi = doc->dpi;
    d->callback = callback;
    return d;
}

int add_customdata(ofd_context ctx, const char *name, const char *value, const char *type)
{
    require(ctx != nullptr, "ctx != nullptr");
    require(name && value && type, "name && value && type");
    // Items are kept in call order, and a repeated name is not merged.
    document(ctx)->custom.push_back({name, value, type});
    return 0;
}

int add_jpeg_image(ofd_context ctx, const char *img_file)
{
    require(ctx && img_file, "ctx && img_file");
    ofd_document &doc = *document(ctx);
    // Set in advance so that each early return below reports a bad JPEG; only the last line resets
    // it.
    doc.last_error = OFD_ERR_BAD_JPEG;
    // One sized read of a regular file: a byte-wise stream copy cost more
    // than the page's JPEG encoding, and a folder has no size to trust.
    struct stat st {};
    if (::stat(img_file, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size <= 0)
        return doc.last_error;
    std::ifstream in(img_file, std::ios::binary);
    std::vector<unsigned char> data(static_cast<size_t>(st.st_size));
    if (!in || !in.read(reinterpret_cast<char *>(data.data()), static_cast<std::streamsize>(data.size())))
        return doc.last_error;
    ofd_page page;
    if (!make_page(doc, data.data(), data.size(), page))
        return doc.last_error;
    page.kind = 0;
    // Only the path is kept and the bytes read above are dropped; create_document goes back to the
    // file.
    page.source = img_file;
    doc.pages.push_back(std::move(page));
    return doc.last_error = OFD_OK;
}

int add_jpeg_buffer(ofd_context ctx, const unsigned char *buff, uint32_t size)
{
    require(ctx && buff && size, "ctx && buff && size");
    ofd_document &doc = *document(ctx);
    ofd_page page;
    if (!make_page(doc, buff, size, page))
        return doc.last_error = OFD_ERR_BAD_JPEG;
    page.kind = 1;
    // Borrowed, not copied: the caller must not free or change the buffer before create_document
    // has returned.
    page.data = buff;
    page.size = size;
    doc.pages.push_back(std::move(page));
    return doc.last_error = OFD_OK;
}

namespace {

// Lays out and packs the tree inside `work`, and returns OFD_OK or the code of the first step that
// failed. It returns without tidying up, since create_document removes the whole folder whatever
// the outcome.
int write_package(ofd_document &doc, const std::string &work, const char *out_ofd_file)
{
    const std::string docdir = work + "/Doc_0";
    const std::string resdir = docdir + "/Res";
    if (!create_folder(docdir) || !create_folder(resdir))
        return fail(doc, "create work folder error", OFD_ERR_PAGE_IMAGE);

    // Both parts need only the ids and names that create_document has set, so a failure to build
    // them shows before any image is copied.
    const XmlPtr document_xml = to_document_xml(doc);
    const XmlPtr res_xml = to_document_res_xml(doc);
    if (!document_xml || !res_xml)
        return fail(doc, "create main xml document error", OFD_ERR_XML_BUILD);

    message(doc, "copy image files", 0);
    const long long total = static_cast<long long>(doc.pages.size());
    long long position = 0;
    for (ofd_page &page : doc.pages) {
        // Callbacks count from 1, so the last page reports position == total.
        ++position;
        bool cancel = false;
        if (doc.callback)
            doc.callback->onPosChanging(total, position, cancel);
        // A cancel is the user's choice and not an error, so it sets its code without a failure
        // message.
        if (cancel)
            return doc.last_error = OFD_ERR_CANCELLED;

        const std::string target = resdir + "/" + page.image_name;
        if (page.kind == 0) {
            // A hard link (the page files normally share the work area's file
            // system) spares copying the page's bytes; the copy is the fallback.
            if (::linkat(AT_FDCWD, page.source.c_str(), AT_FDCWD, target.c_str(), AT_SYMLINK_FOLLOW) != 0
                && !helper::copy_file(page.source.c_str(), target.c_str(), true))
                return fail(doc, "page image copy failed!", OFD_ERR_PAGE_IMAGE);
        } else if (!helper::write_buffer_to_file(target.c_str(), page.data, uint32_t(page.size))) {
            return fail(doc, "page image create error!", OFD_ERR_PAGE_IMAGE);
        }

        // content_path contains folders of its own, such as "Pages/Page_0", which must exist
        // before the file can be written. If they cannot be made, WriteToFile below fails.
        const std::string content = helper::combine_path_file(docdir.c_str(), page.content_path.c_str());
        helper::create_file_directory(content.c_str());
        const XmlPtr context = to_ofd_page_context(page);
        if (!context)
            return fail(doc, "make page context xml document error", OFD_ERR_XML_BUILD);
        if (!context->WriteToFile(content.c_str(), 0))
            return fail(doc, "create page context xml file error", OFD_ERR_XML_WRITE);
        if (doc.callback)
            doc.callback->onPosChanged(total, position);
    }

    const XmlPtr ofd_xml = to_ofd_xml(doc);
    if (!ofd_xml)
        return fail(doc, "create main xml document error", OFD_ERR_XML_BUILD);
    message(doc, "create ofd document xml files", 0);
    if (!res_xml->WriteToFile(helper::combine_path_file(docdir.c_str(), "DocumentRes.xml").c_str(), 0))
        return fail(doc, "create res xml file error", OFD_ERR_XML_WRITE);
    if (!document_xml->WriteToFile(helper::combine_path_file(docdir.c_str(), "Document.xml").c_str(), 0))
        return fail(doc, "create root xml file error", OFD_ERR_XML_WRITE);
    if (!ofd_xml->WriteToFile(helper::combine_path_file(work.c_str(), "OFD.xml").c_str(), 0))
        return fail(doc, "create root xml file error", OFD_ERR_XML_WRITE);

    // The packer builds the archive beside the output and renames it into
    // place only when complete, so a failure leaves no partial document.
    message(doc, "compress files", 0);
    // Stripping drops the random work folder name from the entries, which puts OFD.xml at the
    // archive root.
    if (zip::zip_compress(work, out_ofd_file, true) != 0)
        return fail(doc, "compress out file error", OFD_ERR_PACK);
    return OFD_OK;
}

}  // namespace

// Numbers the pages, has write_package fill and pack a fresh work folder, then removes that folder
// on success and failure alike. The pages stay in the context, so it can be called again while
// their sources still exist.
int create_document(ofd_context ctx, const char *out_ofd_file)
{
    require(ctx && out_ofd_file, "ctx && out_ofd_file");
    ofd_document &doc = *document(ctx);
    if (doc.pages.empty())
        return doc.last_error = OFD_ERR_NO_PAGES;

    message(doc, "init", 0);
    doc.last_error = OFD_OK;
    int index = 0;
    for (ofd_page &page : doc.pages) {
        // Four consecutive ids per page: starting from 0, the first page takes 1 to 4 and the
        // second 5 to 8, so MaxUnitID is 8 and the first image is "image_2.jpg". A second call on
        // those two pages starts at 9.
        const uint32_t c = doc.unit_id;
        page.index = index;
        page.page_id = c + 1;
        page.res_id = c + 2;
        page.layer_id = c + 3;
        page.image_id = c + 4;
        doc.unit_id = c + 4;
        page.content_path = "Pages/Page_" + std::to_string(index) + "/Context.xml";
        page.image_name = "image_" + number(page.res_id) + ".jpg";
        ++index;
    }

    const std::string work = create_work_folder();
    if (work.empty())
        return fail(doc, "create work folder error", OFD_ERR_PAGE_IMAGE);
    // Stores the result before the clean-up, so the removal of the folder does not affect what is
    // returned.
    doc.last_error = write_package(doc, work, out_ofd_file);
    message(doc, "cleaup tmp files", 0);
    helper::delete_directory(work.c_str());
    return doc.last_error;
}

int get_lasterror(ofd_context ctx)
{
    // A null context is allowed here and has a code of its own, unlike in the functions that abort
    // on it.
    return ctx ? document(ctx)->last_error : OFD_ERR_NO_CONTEXT;
}

void destory_context(ofd_context ctx)
{
    // Null is accepted, as delete ignores it. The callback and the page buffers belong to the
    // caller and are left alone.
    delete document(ctx);
}

}  // namespace ofd
