#ifndef OFD_XML_XMLWRAPPER_H
#define OFD_XML_XMLWRAPPER_H

// Thin helpers over rapidxml for building and writing XML documents. Every
// name and text handed in is copied into the document's memory, except the
// declaration's values, which must outlive the document (pass constants).

#include <rapidxml/rapidxml.hpp>

namespace XML {

// Empties `doc`; adds a declaration with "version" and then "encoding" when
// either is given, then the root element `root`, which it returns.
// Null when the document's memory cannot grow.
rapidxml::xml_node<char> *Xml_CreateDocument(rapidxml::xml_document<char> &doc, const char *root,
                                             const char *encoding, const char *version);

// Appends the element `name` with the text `value` ("" for a container) as the
// last child of `parent`. Null, and nothing changed, for a null parent, a
// parent outside a document, or when memory runs out.
rapidxml::xml_node<char> *Xml_AppendNode(rapidxml::xml_node<char> *parent, const char *name, const char *value);

// Appends the attribute as the last one of `node`; false for a null node, a
// node outside a document, or when memory runs out.
bool Xml_AppendAttribute(rapidxml::xml_node<char> *node, const char *name, const char *value);

// One XML document in memory, held through std::shared_ptr. Its memory pool
// grows with malloc and gives back with free.
class CXmlReader
{
public:
    CXmlReader();
    virtual ~CXmlReader();
    CXmlReader(const CXmlReader &) = delete;
    CXmlReader &operator=(const CXmlReader &) = delete;

    // Hooks for derived readers; not called by the writer.
    virtual bool OnParserXML(rapidxml::xml_node<char> &node, int flags);
    virtual bool OnMakeXML(rapidxml::xml_document<char> &doc, int flags);

    // Prints the document (one node per line, tab indentation, characters
    // that XML reserves escaped) and replaces the file `path` with it. False
    // when the text cannot be made or the file not completely written.
    bool WriteToFile(const char *path, int flags);

    rapidxml::xml_document<char> &Document() { return m_doc; }

private:
    char *m_buffer = nullptr;
    rapidxml::xml_document<char> m_doc;
};

}  // namespace XML

#endif
