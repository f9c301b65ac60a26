#pragma once

#include <pugixml.hpp>
#include <string_view>

namespace orvanta::service::xml {

// pugixml keeps qualified names as written; namespaces are resolved here by
// walking the xmlns declarations in scope, so prefixes are never trusted as text.
std::string_view localName(const char* qualifiedName);
std::string_view prefixOf(const char* qualifiedName);

// URI bound to a prefix at this node ("" = the default namespace); empty when unbound.
std::string_view namespaceOfPrefix(pugi::xml_node node, std::string_view prefix);
std::string_view namespaceOf(pugi::xml_node element);

// Value of the attribute with this local name in this namespace, or nullptr.
const char* attributeNs(pugi::xml_node element, std::string_view ns, std::string_view local);

// Text content of an element: its character data and CDATA, concatenated.
std::string_view elementText(pugi::xml_node element, std::string& scratch);

bool equalsNoCase(std::string_view a, std::string_view b);

}  // namespace orvanta::service::xml
