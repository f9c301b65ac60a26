/*
 * Resolves XML names and text on top of pugixml, which leaves prefixes and namespace declarations
 * as plain names and attributes. Names are split at the first colon, and a prefix is looked up
 * from the element outward through its parents. The views returned own no text, so the document,
 * name or scratch string behind one must outlive it.
 */
#include "service/xml_names.h"

#include <cstring>
#include <string>

namespace orvanta::service::xml {

std::string_view localName(const char* qualifiedName)
{
    const char* colon = std::strchr(qualifiedName, ':');
    return colon ? std::string_view(colon + 1) : std::string_view(qualifiedName);
}

std::string_view prefixOf(const char* qualifiedName)
{
    const char* colon = std::strchr(qualifiedName, ':');
    return colon ? std::string_view(qualifiedName, size_t(colon - qualifiedName)) : std::string_view();
}

std::string_view namespaceOfPrefix(pugi::xml_node node, std::string_view prefix)
{
    // The xml prefix is bound by the standard and needs no declaration in the document.
    if (prefix == "xml")
        return "http://www.w3.org/XML/1998/namespace";
    // The nearest declaration wins, so an inner one hides an outer; the walk ends at the document
    // node, which is no element.
    for (; node && node.type() == pugi::node_element; node = node.parent()) {
        for (pugi::xml_attribute a : node.attributes()) {
            const std::string_view name = a.name();
            // The 6 is the length of "xmlns:", so prefix "a" matches only the 7-character name
            // "xmlns:a".
            if (prefix.empty()
                    ? name == "xmlns"
                    : (name.size() == prefix.size() + 6 && name.substr(0, 6) == "xmlns:" && name.substr(6) == prefix))
                return a.value();
        }
    }
    return {};
}

std::string_view namespaceOf(pugi::xml_node element)
{
    return namespaceOfPrefix(element, prefixOf(element.name()));
}

const char* attributeNs(pugi::xml_node element, std::string_view ns, std::string_view local)
{
    for (pugi::xml_attribute a : element.attributes()) {
        const char* name = a.name();
        const std::string_view prefix = prefixOf(name);
        // Unprefixed attributes are in no namespace; xmlns declarations are not attributes here.
        if (prefix.empty() || prefix == "xmlns" || localName(name) != local)
            continue;
        if (namespaceOfPrefix(element, prefix) == ns)
            return a.value();
    }
    return nullptr;
}

std::string_view elementText(pugi::xml_node element, std::string& scratch)
{
    // With parse_embed_pcdata the first run of text lives in the element itself.
    std::string_view first = element.value();
    pugi::xml_node child = element.first_child();
    if (!child)
        return first;
    // Text may come in several runs that have to be joined, so only here is it copied into
    // scratch.
    scratch.assign(first);
    for (; child; child = child.next_sibling())
        if (child.type() == pugi::node_pcdata || child.type() == pugi::node_cdata)
            scratch += child.value();
    return scratch;
}

bool equalsNoCase(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    // Only A to Z are folded, byte by byte, so the result does not depend on the locale.
    for (size_t i = 0; i < a.size(); ++i) {
        unsigned char x = static_cast<unsigned char>(a[i]), y = static_cast<unsigned char>(b[i]);
        if (x >= 'A' && x <= 'Z')
            x = static_cast<unsigned char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z')
            y = static_cast<unsigned char>(y - 'A' + 'a');
        if (x != y)
            return false;
    }
    return true;
}

}  // namespace orvanta::service::xml
