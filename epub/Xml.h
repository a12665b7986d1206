#pragma once
// A forgiving XML document and node pair over pugixml for the package
// files. No operation throws: a failure is false or an empty node, and an
// empty node accepts every call and does nothing.

#include <memory>
#include <string>

#include <pugixml.hpp>

class CXmlNode;
using CXmlNodePtr = std::shared_ptr<CXmlNode>;

class CXmlNode {
public:
    CXmlNode() = default;                                  // an empty node
    CXmlNode(std::shared_ptr<pugi::xml_document> document, pugi::xml_node node);
    virtual ~CXmlNode() = default;

    bool IsEmpty() const;

    // First child element with that local name, whatever its prefix; with
    // create set, a new unqualified one is appended when there is none.
    CXmlNodePtr GetChild(const std::string& name, bool create);
    void AppendChild(const CXmlNodePtr& child);
    void RemoveChild(const CXmlNodePtr& child);            // set aside; it may be appended again
    bool SetText(const std::string& text);                 // replaces the whole content
    std::string GetAttribute(const std::string& qualifiedName) const;   // empty when absent
    bool SetAttribute(const std::string& name, const std::string& value,
                      const std::string& prefix = {}, const std::string& namespaceUri = {});
    bool SetAttribute(const std::string& name, int value,
                      const std::string& prefix = {}, const std::string& namespaceUri = {});

    pugi::xml_node Node() const { return node; }

private:
    // Keeps the document alive as long as a node of it is held.
    std::shared_ptr<pugi::xml_document> document;
    pugi::xml_node node;
};

class CXml {
public:
    CXml() = default;
    virtual ~CXml();
    CXml(const CXml&) = delete;
    CXml& operator=(const CXml&) = delete;

    bool Create();                                         // a new, unbound, empty document
    bool Open(const std::string& path);                    // binds the path even if parsing fails
    bool NewNcxDocument(const std::string& namespaceUri);
    bool Save();                                           // to the bound path
    bool Save(const std::string& path);                    // binds the path when written
    CXmlNodePtr GetRoot();
    CXmlNodePtr CreateElement(const std::string& name, const std::string& namespaceUri);
    void Close();

    const std::string& Path() const { return path; }
    const std::string& SaveFailure() const { return saveFailure; }     // why the last Save failed

private:
    std::shared_ptr<pugi::xml_document> document;
    std::string path;
    std::string saveFailure;
};
