/*
 * Builds a request as a pugixml tree and serialises it on demand. The constructor lays down
 * declaration, envelope, body and the operation's wrapper element; the add methods append to that
 * wrapper in call order, and text() saves the tree without changing it. Records go through
 * writeRecord, which walks the record type's field table and passes list fields to writeList,
 * which calls writeRecord again for the entries.
 */
#include "service/request_writer.h"

#include <pugixml.hpp>

#include "service/record_fields.h"
#include "service/service_constants.h"
#include "service/value_text.h"

namespace orvanta::service {
namespace {

pugi::xml_node addChild(pugi::xml_node parent, std::string_view name)
{
    // The copy supplies the terminating NUL that a string_view need not have; pugixml keeps its
    // own copy of the name.
    return parent.append_child(std::string(name).c_str());
}

void setNil(pugi::xml_node element)
{
    // The xsi prefix resolves through the declaration that the constructor puts on the envelope.
    element.append_attribute("xsi:nil") = "true";
}

template <class R>
void writeRecord(pugi::xml_node element, const R& record);

template <class R>
void writeList(pugi::xml_node element, const std::vector<std::unique_ptr<R>>& list)
{
    for (const auto& entry : list) {
        // Added before the null test, so a null entry keeps its position as a nil element.
        pugi::xml_node child = addChild(element, entryName<R>);
        if (entry)
            writeRecord(child, *entry);
        else
            setNil(child);
    }
}

template <class R>
void writeRecord(pugi::xml_node element, const R& record)
{
    for (const FieldDesc<R>& field : RecordInfo<R>::fields) {
        std::visit(
            [&](auto member) {
                using T = std::remove_cvref_t<decltype(record.*member)>;
                const T& value = record.*member;
                if constexpr (std::is_same_v<T, std::int32_t>) {
                    // Numbers and bools have no flag, so they are written whatever their value, 0
                    // and false included.
                    addChild(element, field.name).text().set(integerText(value).c_str());
                } else if constexpr (std::is_same_v<T, double>) {
                    addChild(element, field.name).text().set(doubleText(value).c_str());
                } else if constexpr (std::is_same_v<T, bool>) {
                    addChild(element, field.name).text().set(booleanText(value));
                } else if constexpr (std::is_same_v<T, DateTimeRef>) {
                    pugi::xml_node child = addChild(element, field.name);
                    if (value)
                        child.text().set(value->text().c_str());
                    else
                        setNil(child);
                } else if constexpr (std::is_same_v<T, Optional<std::string>>) {
                    // Three outcomes: unset gives no element, set to empty text gives an empty
                    // element, set to "A1" gives an element with that text.
                    if (value.specified()) {
                        pugi::xml_node child = addChild(element, field.name);
                        if (!value.value().empty())
                            child.text().set(value.value().c_str());
                    }
                } else {  // a list field
                    if (value.specified())
                        writeList(addChild(element, field.name), value.value());
                }
            },
            field.member);
    }
}

}  // namespace

struct RequestWriter::Impl {
    pugi::xml_document doc;
    // A handle into doc, valid as long as doc is.
    pugi::xml_node wrapper;
};

RequestWriter::RequestWriter(std::string_view operation) : d(std::make_unique<Impl>())
{
    pugi::xml_node decl = d->doc.append_child(pugi::node_declaration);
    decl.append_attribute("version") = "1.0";
    pugi::xml_node envelope = d->doc.append_child("SOAP-ENV:Envelope");
    envelope.append_attribute("xmlns:SOAP-ENV") = kSoapEnvelopeNs;
    envelope.append_attribute("xmlns:xsd") = kXsdNs;
    envelope.append_attribute("xmlns:xsi") = kXsiNs;
    pugi::xml_node body = envelope.append_child("SOAP-ENV:Body");
    d->wrapper = addChild(body, operation);
    // As a default namespace it also covers the unprefixed parameter and record elements below the
    // wrapper.
    d->wrapper.append_attribute("xmlns") = ServiceNamespace().c_str();
}

// Defined here because unique_ptr needs the complete Impl to delete it.
RequestWriter::~RequestWriter() = default;

void RequestWriter::addString(std::string_view name, std::string_view value)
{
    // Added even for an empty value, unlike an unset Optional field.
    pugi::xml_node child = addChild(d->wrapper, name);
    if (!value.empty())
        child.text().set(std::string(value).c_str());
}

void RequestWriter::addInteger(std::string_view name, std::int32_t value)
{
    addChild(d->wrapper, name).text().set(integerText(value).c_str());
}

void RequestWriter::addRecord(std::string_view name, const TripUpdate& update)
{
    writeRecord(addChild(d->wrapper, name), update);
}

void RequestWriter::addIntList(std::string_view name, const ArrayOfInt& values)
{
    pugi::xml_node list = addChild(d->wrapper, name);
    // The values 7 and 9 become two int elements in that order; an empty list leaves a bare list
    // element.
    for (std::int32_t v : values)
        list.append_child("int").text().set(integerText(v).c_str());
}

void RequestWriter::addUpdateList(std::string_view name, const ArrayOfTripUpdate& updates)
{
    pugi::xml_node list = addChild(d->wrapper, name);
    // The updates are read during this call and their text is copied into the tree, so the caller
    // may release them afterwards.
    for (const TripUpdate* update : updates) {
        pugi::xml_node entry = addChild(list, entryName<TripUpdate>);
        if (update)
            writeRecord(entry, *update);
        else
            setNil(entry);
    }
}

std::string RequestWriter::text() const
{
    struct Sink : pugi::xml_writer {
        std::string out;
        void write(const void* data, size_t size) override { out.append(static_cast<const char*>(data), size); }
    } sink;
    d->doc.save(sink, "", pugi::format_raw, pugi::encoding_utf8);
    // out is a member of a local, so without the move it would be copied.
    return std::move(sink.out);
}

}  // namespace orvanta::service
