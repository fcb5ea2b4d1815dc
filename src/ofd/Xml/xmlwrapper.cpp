/*
 * Builds XML trees in a rapidxml document and prints them to a file. The append functions find the
 * document through the node they are given, allocate from its pool and link the new piece last, so
 * a tree lives no longer than its document. CXmlReader owns such a document and gives it a pool
 * that throws when malloc fails. The builders and the printer catch that exception and report null
 * or false, so callers check results instead of catching.
 */
#include "xmlwrapper.h"

#include "utils.h"

#include <rapidxml/rapidxml_print.hpp>

#include <cstdint>
#include <cstdlib>
#include <iterator>
#include <limits>
#include <new>
#include <string>

namespace {

// rapidxml must never see a null block; running out of memory unwinds to
// the wrappers below, which turn it into a null result.
void *pool_alloc(std::size_t size)
{
    if (void *block = std::malloc(size))
        return block;
    throw std::bad_alloc();
}

void pool_free(void *block)
{
    std::free(block);
}

}  // namespace

namespace XML {

rapidxml::xml_node<char> *Xml_CreateDocument(rapidxml::xml_document<char> &doc, const char *root,
                                             const char *encoding, const char *version)
{
    if (!root)
        return nullptr;
    // Frees the pool of an earlier tree, so node pointers from a previous call are dead after
    // this.
    doc.clear();
    try {
        if (encoding || version) {
            rapidxml::xml_node<char> *declaration = doc.allocate_node(rapidxml::node_declaration);
            if (version)
                declaration->append_attribute(doc.allocate_attribute("version", version));
            if (encoding)
                declaration->append_attribute(doc.allocate_attribute("encoding", encoding));
            doc.append_node(declaration);
        }
        rapidxml::xml_node<char> *element = doc.allocate_node(rapidxml::node_element, doc.allocate_string(root));
        doc.append_node(element);
        return element;
    } catch (const std::bad_alloc &) {
        // A declaration may already be linked; clearing leaves an empty document rather than half
        // a one.
        doc.clear();
        return nullptr;
    }
}

rapidxml::xml_node<char> *Xml_AppendNode(rapidxml::xml_node<char> *parent, const char *name, const char *value)
{
    rapidxml::xml_document<char> *doc = parent ? parent->document() : nullptr;
    if (!doc || !name || !value)
        return nullptr;
    try {
        // Both strings and the node are allocated before anything is linked, so a throw here
        // leaves the tree as it was.
        rapidxml::xml_node<char> *node =
            doc->allocate_node(rapidxml::node_element, doc->allocate_string(name), doc->allocate_string(value));
        parent->append_node(node);
        return node;
    } catch (const std::bad_alloc &) {
        return nullptr;
    }
}

bool Xml_AppendAttribute(rapidxml::xml_node<char> *node, const char *name, const char *value)
{
    rapidxml::xml_document<char> *doc = node ? node->document() : nullptr;
    if (!doc || !name || !value)
        return false;
    try {
        node->append_attribute(doc->allocate_attribute(doc->allocate_string(name), doc->allocate_string(value)));
        return true;
    } catch (const std::bad_alloc &) {
        return false;
    }
}

CXmlReader::CXmlReader()
{
    // rapidxml wants its allocator set before the pool first grows, so this belongs in the
    // constructor.
    m_doc.set_allocator(pool_alloc, pool_free);
}

CXmlReader::~CXmlReader()
{
    std::free(m_buffer);
}

bool CXmlReader::OnParserXML(rapidxml::xml_node<char> &, int)
{
    return true;
}

bool CXmlReader::OnMakeXML(rapidxml::xml_document<char> &, int)
{
    return true;
}

bool CXmlReader::WriteToFile(const char *path, int)
{
    if (!path)
        return false;
    std::string text;
    try {
        rapidxml::print(std::back_inserter(text), m_doc, 0);
    } catch (const std::bad_alloc &) {
        return false;
    }
    // The writer takes a 32-bit length; a longer text would be cut short by the cast below.
    if (text.empty() || text.size() > std::numeric_limits<uint32_t>::max())
        return false;
    return helper::write_buffer_to_file(path, reinterpret_cast<const unsigned char *>(text.data()),
                                        static_cast<uint32_t>(text.size()));
}

}  // namespace XML
