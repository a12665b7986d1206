/*
 * Wraps a pugixml tree so that a failed call gives false or an empty node instead of an exception.
 * Each CXmlNode shares ownership of its document, so a node outlives Close or a new Create of the
 * CXml it came from. Elements that belong nowhere yet, new from CreateElement or taken out by
 * RemoveChild, wait under one holder element in the document; AppendChild moves them to their
 * place, while GetRoot and Save pass over the holder. Save without an argument writes to the path
 * that Open or an earlier Save has bound.
 */
#include "epub/Xml.h"

#include "base/CheckedFiles.h"
#include "base/PathUtils.h"

#include <filesystem>
#include <fstream>
#include <sstream>

namespace {

// Elements made but not yet attached wait under this document-level
// element; its name is no valid XML name, so no parsed file can hold it.
constexpr const char* kUnattachedName = "#unattached";

// pugixml's default drops the declaration, doctype, comments and processing instructions; they are
// kept here so that a file opened and saved again still has them.
constexpr unsigned int kParseFlags = pugi::parse_default | pugi::parse_declaration |
                                     pugi::parse_doctype | pugi::parse_comments | pugi::parse_pi;
constexpr unsigned int kSaveFlags = pugi::format_indent | pugi::format_skip_control_chars;

bool IsUnattachedHolder(const pugi::xml_node& node)
{
    return node.type() == pugi::node_element && std::string(node.name()) == kUnattachedName;
}

bool IsPrefixBound(pugi::xml_node node, const std::string& prefix, const std::string& namespaceUri)
{
    const std::string declaration = "xmlns:" + prefix;
    // The nearest declaration decides, because an inner one hides those further out; a prefix
    // bound there to another namespace counts as not bound.
    for (; node && node.type() == pugi::node_element; node = node.parent()) {
        pugi::xml_attribute attribute = node.attribute(declaration.c_str());
        if (attribute)
            return namespaceUri == attribute.value();
    }
    return false;
}

pugi::xml_node UnattachedHolder(pugi::xml_document& document)
{
    for (pugi::xml_node child : document.children()) {
        if (IsUnattachedHolder(child))
            return child;
    }
    return document.append_child(kUnattachedName);
}

// The one empty node, handed out without allocating (so also when memory
// runs out); empty nodes are never changed.
CXmlNodePtr EmptyNode()
{
    static CXmlNode empty;
    // Points at the static node but owns nothing, so callers get a pointer that is not null and
    // need test only IsEmpty.
    return CXmlNodePtr(std::shared_ptr<void>(), &empty);
}

} // namespace

CXmlNode::CXmlNode(std::shared_ptr<pugi::xml_document> document, pugi::xml_node node)
    : document(std::move(document)), node(node)
{
}

bool CXmlNode::IsEmpty() const
{
    return !document || !node;
}

CXmlNodePtr CXmlNode::GetChild(const std::string& name, bool create)
{
    try {
        if (IsEmpty())
            return EmptyNode();
        // The name goes in as a variable, not as part of the query text, so a quote in it cannot
        // break the expression.
        pugi::xpath_variable_set variables;
        variables.set("name", name.c_str());
        pugi::xpath_query query("*[local-name(.) = $name]", &variables);
        pugi::xml_node found = node.select_node(query).node();
        if (found)
            return std::make_shared<CXmlNode>(document, found);
        if (create) {
            pugi::xml_node made = node.append_child(name.c_str());
            if (made)
                return std::make_shared<CXmlNode>(document, made);
        }
    } catch (...) {
    }
    return EmptyNode();
}

void CXmlNode::AppendChild(const CXmlNodePtr& child)
{
    try {
        if (IsEmpty() || !child || child->IsEmpty() || child.get() == this)
            return;
        if (child->document == document) {
            node.append_move(child->node);     // the child keeps its identity
            return;
        }
        // A node cannot move between documents, so a copy is appended and the child now stands for
        // that copy; the original stays in its own document.
        pugi::xml_node copy = node.append_copy(child->node);
        if (copy) {
            child->document = document;
            child->node = copy;
        }
    } catch (...) {
    }
}

void CXmlNode::RemoveChild(const CXmlNodePtr& child)
{
    try {
        if (IsEmpty() || !child || child->IsEmpty() || child->node.parent() != node)
            return;
        // Kept aside, not freed, so every holder of the node stays valid.
        pugi::xml_node holder = UnattachedHolder(*document);
        // Below the holder the node is out of what Save writes, yet AppendChild can still move it
        // back.
        if (holder)
            holder.append_move(child->node);
    } catch (...) {
    }
}

bool CXmlNode::SetText(const std::string& text)
{
    try {
        if (IsEmpty() || node.type() != pugi::node_element)
            return false;
        node.remove_children();
        // The text is given plain; saving escapes it, so "a & b" is written as "a &amp; b".
        return node.append_child(pugi::node_pcdata).set_value(text.c_str());
    } catch (...) {
        return false;
    }
}

std::string CXmlNode::GetAttribute(const std::string& qualifiedName) const
{
    try {
        // An absent attribute gives pugixml's null handle, whose value is an empty string.
        return IsEmpty() ? std::string() : std::string(node.attribute(qualifiedName.c_str()).value());
    } catch (...) {
        return {};
    }
}

bool CXmlNode::SetAttribute(const std::string& name, const std::string& value,
                            const std::string& prefix, const std::string& namespaceUri)
{
    try {
        if (IsEmpty() || node.type() != pugi::node_element || name.empty())
            return false;
        const std::string qualifiedName = prefix.empty() ? name : prefix + ":" + name;
        // The prefix is declared on this element unless it or an ancestor binds it already; "xml"
        // is bound by the standard and needs no declaration. An element still under the holder
        // sees no ancestors of its later place, so it gets its own declaration.
        if (!prefix.empty() && !namespaceUri.empty() && prefix != "xml" &&
            !IsPrefixBound(node, prefix, namespaceUri)) {
            node.append_attribute(("xmlns:" + prefix).c_str()).set_value(namespaceUri.c_str());
        }
        pugi::xml_attribute attribute = node.attribute(qualifiedName.c_str());
        if (!attribute)
            attribute = node.append_attribute(qualifiedName.c_str());
        return attribute.set_value(value.c_str());
    } catch (...) {
        return false;
    }
}

bool CXmlNode::SetAttribute(const std::string& name, int value,
                            const std::string& prefix, const std::string& namespaceUri)
{
    try {
        return SetAttribute(name, std::to_string(value), prefix, namespaceUri);
    } catch (...) {
        return false;
    }
}

CXml::~CXml()
{
    Close();
}

bool CXml::Create()
{
    try {
        document.reset();
        // Without a path Save() fails until Save(path) has bound one.
        path.clear();
        document = std::make_shared<pugi::xml_document>();
        return true;
    } catch (...) {
        document.reset();
        return false;
    }
}

bool CXml::Open(const std::string& filePath)
{
    try {
        // A folder opens as a stream too, and its "size" would be read as a file's.
        std::error_code error;
        // A path that is no readable file fails before Create, so the document held until now is
        // kept.
        if (!std::filesystem::is_regular_file(PathOf(filePath), error) || !std::ifstream(filePath, std::ios::binary).is_open())
            return false;
        if (!Create())
            return false;
        path = filePath;
        if (document->load_file(filePath.c_str(), kParseFlags))
            return true;
        document->reset();      // no half-parsed tree
    } catch (...) {
    }
    return false;
}

bool CXml::NewNcxDocument(const std::string& namespaceUri)
{
    try {
        if (!Create())
            return false;
        // Appended first because the nodes are saved in their order and the declaration must lead
        // the file.
        pugi::xml_node declaration = document->append_child(pugi::node_declaration);
        if (!declaration || !declaration.append_attribute("version").set_value("1.0"))
            return false;
        CXmlNodePtr root = CreateElement("ncx", namespaceUri);
        if (root->IsEmpty())
            return false;
        // CreateElement left the root under the holder; moved to the document level, it is what
        // GetRoot finds.
        return document->append_move(root->Node());
    } catch (...) {
        return false;
    }
}

bool CXml::Save()
{
    return !path.empty() && Save(path);
}

bool CXml::Save(const std::string& filePath)
{
    try {
        saveFailure.clear();
        if (!document || filePath.empty()) {
            saveFailure = "no document to save";
            return false;
        }
        // The nodes are printed one by one into memory, which leaves out the holder and gives
        // WriteWholeFile the finished text in one go.
        std::ostringstream out;
        pugi::xml_writer_stream writer(out);
        for (pugi::xml_node child : document->children()) {
            if (!IsUnattachedHolder(child))
                child.print(writer, "  ", kSaveFlags, pugi::encoding_utf8);
        }
        if (!WriteWholeFile(filePath, out.str(), saveFailure))
            return false;
        path = filePath;
        return true;
    } catch (...) {
        saveFailure = "cannot write '" + filePath + "'";
        return false;
    }
}

CXmlNodePtr CXml::GetRoot()
{
    try {
        if (document) {
            for (pugi::xml_node child : document->children()) {
                if (child.type() == pugi::node_element && !IsUnattachedHolder(child))
                    return std::make_shared<CXmlNode>(document, child);
            }
        }
        return EmptyNode();
    } catch (...) {
        return EmptyNode();
    }
}

CXmlNodePtr CXml::CreateElement(const std::string& name, const std::string& namespaceUri)
{
    try {
        pugi::xml_node holder = document ? UnattachedHolder(*document) : pugi::xml_node();
        pugi::xml_node element = holder ? holder.append_child(name.c_str()) : pugi::xml_node();
        if (!element)
            return EmptyNode();
        if (!namespaceUri.empty()) {
            // "dc:title" declares "xmlns:dc", while a name without a colon, such as "ncx",
            // declares the default namespace.
            const std::size_t colon = name.find(':');
            const std::string declaration =
                colon == std::string::npos ? "xmlns" : "xmlns:" + name.substr(0, colon);
            element.append_attribute(declaration.c_str()).set_value(namespaceUri.c_str());
        }
        return std::make_shared<CXmlNode>(document, element);
    } catch (...) {
        return EmptyNode();
    }
}

void CXml::Close()
{
    document.reset();
    path.clear();
}

