/*
 * Turns the raw text of a SOAP answer into a record, a null pointer or an exception. readResult
 * parses the buffer in place, bodyContent checks envelope and headers and returns the first
 * element of the body, and a Fault there becomes a ServiceFault. Otherwise resultElement picks the
 * result and RecordReader fills the record from its field table, recursing for lists. The tree can
 * point into the caller's string, so that string must stay untouched until reading is done, and it
 * no longer holds the answer's text afterwards.
 */
#include "service/response_reader.h"

#include <pugixml.hpp>

#include "service/errors.h"
#include "service/record_fields.h"
#include "service/service_constants.h"
#include "service/value_text.h"
#include "service/xml_names.h"

namespace orvanta::service {
namespace {

using xml::localName;

// xsi:nil (or the older xsi:NULL) set to "true" or "1".
bool isNil(pugi::xml_node element, bool alsoNull = true)
{
    if (!element.first_attribute())
        return false;
    // nil is tried first, so alsoNull = false ends the loop before NULL is looked at. The values
    // are compared exactly: TRUE does not count.
    for (std::string_view attr : {std::string_view("nil"), std::string_view("NULL")}) {
        if (attr == "NULL" && !alsoNull)
            break;
        if (const char* v = xml::attributeNs(element, kXsiNs, attr)) {
            const std::string_view value = v;
            if (value == "1" || value == "true")
                return true;
        }
    }
    return false;
}

// An unprefixed element name equal to this field name.
bool hasName(const char* raw, std::string_view field)
{
    // raw ends at its NUL, so the loop stops there at the latest.
    for (size_t i = 0; i < field.size(); ++i)
        if (raw[i] != field[i])
            return false;
    // Without this a longer name would match on its beginning: TripIds against TripId is turned
    // down here, as raw[6] is an s.
    return raw[field.size()] == '\0';
}

class RecordReader {
public:
    template <class R>
    void read(R& record, pugi::xml_node element)
    {
        constexpr auto& fields = RecordInfo<R>::fields;
        // Each field takes the first child with its exact local name, whatever
        // the order on the wire; children come mostly in field order, so the
        // field after the last match is tried first.
        std::array<pugi::xml_node, fields.size()> match{};
        // In a Trip, DateTime is field 2, so hint becomes 3 (ExtRemarks). If FinancialLocation
        // comes next instead, the full search finds it at 4 and hint moves to 5.
        size_t hint = 0;
        for (pugi::xml_node child = element.first_child(); child; child = child.next_sibling()) {
            if (child.type() != pugi::node_element)
                continue;
            const char* raw = child.name();
            size_t idx = fields.size();
            if (hint < fields.size() && hasName(raw, fields[hint].name)) {
                idx = hint;
            } else {
                // Prefixed names end up here too, since hasName compares the raw name and
                // localName drops the prefix.
                const std::string_view name = localName(raw);
                for (size_t i = 0; i < fields.size(); ++i)
                    if (fields[i].name == name) {
                        idx = i;
                        break;
                    }
            }
            // A repeated or unknown element is skipped and leaves hint where it was, so the first
            // occurrence wins.
            if (idx < fields.size() && !match[idx]) {
                match[idx] = child;
                hint = idx + 1;
            }
        }
        // Fields without a matching child keep what the record held before, the defaults for a new
        // one.
        for (size_t i = 0; i < fields.size(); ++i)
            if (match[i])
                assign(record, fields[i], match[i]);
    }

private:
    std::string scratch_;

    std::string_view plainText(pugi::xml_node element)
    {
        // A nil element counts as empty text, so a number becomes 0 and a string becomes set but
        // empty.
        if (isNil(element))
            return {};
        // The view may rest on scratch_, so use it up before the next call; assign parses or
        // copies it at once.
        return xml::elementText(element, scratch_);
    }

    template <class R>
    void readList(Optional<std::vector<std::unique_ptr<R>>>& field, pugi::xml_node element)
    {
        std::vector<std::unique_ptr<R>> list;
        // Entry names are not checked: an element child is read as an R whatever it is called.
        for (pugi::xml_node child = element.first_child(); child; child = child.next_sibling()) {
            if (child.type() != pugi::node_element)
                continue;
            if (isNil(child)) {
                list.emplace_back();
                continue;
            }
            auto entry = std::make_unique<R>();
            read(*entry, child);
            list.push_back(std::move(entry));
        }
        // Done last, so an exception on the way leaves the field as it was; an element without
        // entries still raises the flag.
        field.set(std::move(list));
    }

    template <class R>
    void assign(R& record, const FieldDesc<R>& field, pugi::xml_node element)
    {
        std::visit(
            [&](auto member) {
                auto& value = record.*member;
                using T = std::remove_cvref_t<decltype(value)>;
                if constexpr (std::is_same_v<T, std::int32_t>) {
                    const std::string_view t = plainText(element);
                    value = t.empty() ? 0 : parseInteger(t);
                } else if constexpr (std::is_same_v<T, double>) {
                    const std::string_view t = plainText(element);
                    value = t.empty() ? 0.0 : parseDouble(t);
                } else if constexpr (std::is_same_v<T, bool>) {
                    value = parseBoolean(plainText(element));
                } else if constexpr (std::is_same_v<T, Optional<std::string>>) {
                    value.set(std::string(plainText(element)));
                } else if constexpr (std::is_same_v<T, DateTimeRef>) {
                    // Only xsi:nil leaves the pointer alone here; an element marked xsi:NULL goes
                    // on to setText.
                    if (isNil(element, false))
                        return;
                    auto dt = std::make_unique<DateTimeValue>();
                    dt->setText(xml::elementText(element, scratch_));
                    value = std::move(dt);
                } else {
                    readList(value, element);
                }
            },
            field.member);
    }
};

// The body's first element child, after the envelope and header checks.
pugi::xml_node bodyContent(const pugi::xml_document& doc, const pugi::xml_parse_result& parsed)
{
    // Tested before the general check, which would report an answer without a root element, such
    // as an empty one, as an XmlParseError.
    if (parsed.status == pugi::status_no_document_element)
        throw ConversionError("Invalid SOAP Response");
    if (!parsed)
        throw XmlParseError(std::string(parsed.description()) + " at offset " + std::to_string(parsed.offset));
    const pugi::xml_node envelope = doc.document_element();
    if (!envelope)
        throw ConversionError("Invalid SOAP Response");
    const std::string_view ns = xml::namespaceOf(envelope);
    const std::string_view local = localName(envelope.name());
    if (local != "Envelope" || ns != kSoapEnvelopeNs)
        throw ConversionError(
            formatMessage("DocumentElement %s:%s expected, %s:%s found", {kSoapEnvelopeNs, "Envelope", ns, local}));
    if (!envelope.find_child([](pugi::xml_node n) { return n.type() == pugi::node_element; }))
        throw ConversionError("Invalid SOAP request");

    pugi::xml_node header, body;
    for (pugi::xml_node child : envelope.children()) {
        if (child.type() != pugi::node_element)
            continue;
        const std::string_view name = localName(child.name());
        if (name == "Header") {
            // A second Header, or one after the Body, is an error, while a second Body is ignored.
            if (header || body)
                throw ConversionError("Invalid SOAP response");
            header = child;
        } else if (name == "Body" && !body) {
            body = child;
        }
    }
    if (header) {
        for (pugi::xml_node entry : header.children()) {
            if (entry.type() != pugi::node_element)
                continue;
            for (pugi::xml_attribute a : entry.attributes()) {
                // No header entry is processed here, so one that insists on being understood must
                // be refused; an entry with mustUnderstand 0 passes.
                if (localName(a.name()) == "mustUnderstand"
                    && (std::string_view(a.value()) == "1" || xml::equalsNoCase(a.value(), "true")))
                    throw ServiceFault(
                        formatMessage("Soap header %s with attribute 'mustUnderstand' set to true was not handled",
                                      {localName(entry.name())}));
            }
        }
    }
    // An envelope with a Header but no Body is not an error: readResult turns the empty node into
    // null.
    if (!body)
        return {};
    return body.find_child([](pugi::xml_node n) { return n.type() == pugi::node_element; });
}

[[noreturn]] void throwFault(pugi::xml_node fault)
{
    std::string code, text, actor, detail, scratch;
    for (pugi::xml_node child : fault.children()) {
        if (child.type() != pugi::node_element)
            continue;
        const std::string_view name = localName(child.name());
        // The first non-empty value wins for each part, and the names match in any letter case.
        if (xml::equalsNoCase(name, "faultcode") && code.empty())
            code = xml::elementText(child, scratch);
        else if (xml::equalsNoCase(name, "faultstring") && text.empty())
            text = xml::elementText(child, scratch);
        else if (xml::equalsNoCase(name, "faultactor") && actor.empty())
            actor = xml::elementText(child, scratch);
        else if (xml::equalsNoCase(name, "detail") && detail.empty()) {
            struct Sink : pugi::xml_writer {
                std::string out;
                void write(const void* data, size_t size) override { out.append(static_cast<const char*>(data), size); }
            } sink;
            // Detail can hold nested elements, so its whole markup is kept, the detail element
            // included.
            child.print(sink, "", pugi::format_raw);
            detail = std::move(sink.out);
        }
    }
    throw ServiceFault(text, code, actor, detail);
}

pugi::xml_node resultElement(pugi::xml_node wrapper)
{
    pugi::xml_node only, named;
    size_t count = 0;
    for (pugi::xml_node child : wrapper.children()) {
        if (child.type() != pugi::node_element)
            continue;
        if (++count == 1)
            only = child;
        const std::string_view name = localName(child.name());
        if (!named && (xml::equalsNoCase(name, "Result") || xml::equalsNoCase(name, "Return")))
            named = child;
    }
    // A single child is taken whatever its name. Of Status and Return the second is chosen; Status
    // and Trips give an empty node, hence a null result.
    return count == 1 ? only : named;
}

// An xsi:type naming a registered record type in ServiceNamespace.
std::string_view xsiTypeName(pugi::xml_node element)
{
    const char* type = xml::attributeNs(element, kXsiNs, "type");
    if (!type)
        return {};
    // The prefix is resolved at this element, so ns1:RequestTripResponse counts only where ns1 is
    // bound to ServiceNamespace; otherwise the empty name makes readResult fall back to the
    // expected type.
    if (xml::namespaceOfPrefix(element, xml::prefixOf(type)) != ServiceNamespace())
        return {};
    return localName(type);
}

template <class Expected>
std::unique_ptr<Expected> readResult(std::string& body)
{
    pugi::xml_document doc;
    // pugixml writes into body while parsing. parse_embed_pcdata keeps an element's text in the
    // element itself where possible, which saves a node per leaf.
    const pugi::xml_parse_result parsed = doc.load_buffer_inplace(
        body.data(), body.size(), pugi::parse_default | pugi::parse_embed_pcdata, pugi::encoding_auto);
    const pugi::xml_node first = bodyContent(doc, parsed);
    if (!first)
        return nullptr;
    if (localName(first.name()) == "Fault")
        throwFault(first);
    const pugi::xml_node result = resultElement(first);
    if (!result || isNil(result, false))
        return nullptr;

    RecordReader reader;
    if constexpr (std::is_same_v<Expected, RequestResponse>) {
        // The answer may be the derived record; reading it as such keeps TripArray, and the caller
        // gets it through a base pointer.
        if (xsiTypeName(result) == RecordInfo<RequestTripResponse>::typeName) {
            auto derived = std::make_unique<RequestTripResponse>();
            reader.read(*derived, result);
            return derived;
        }
    }
    auto record = std::make_unique<Expected>();
    reader.read(*record, result);
    return record;
}

}  // namespace

// The reference is non-const because parsing overwrites body. Null means no body content or a
// missing or nil result; a fault or malformed XML throws.
std::unique_ptr<RequestTripResponse> readRetrieveTripsResponse(std::string& body)
{
    return readResult<RequestTripResponse>(body);
}

std::unique_ptr<RequestResponse> readRequestResponse(std::string& body)
{
    return readResult<RequestResponse>(body);
}

}  // namespace orvanta::service
