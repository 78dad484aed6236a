/*
 * Renders a type library description as IDL-style text and looks up interfaces and members inside
 * descriptions. DumpTypeLibrary writes the library header and then calls one helper for each enum,
 * interface and coclass, in that order. Each helper returns its own text block, built with the
 * shared NameOf, Uuid and HelpAttribute. The member lookups walk from an interface through its
 * base chain, so inherited members are found too. The first match wins, and nullptr means none was
 * found.
 */
#include "platform/com/type_library.h"

#include <string_view>

#include "platform/sys/format.h"

namespace {

// Folds only ASCII a–z to upper case, so any other character, non-ASCII included, must match
// exactly. Lengths are compared first, in code units: "count" matches u"Count" but not u"Counts".
bool SameNameIgnoringCase(const char* name, std::u16string_view other)
{
    std::string_view mine(name);
    if (mine.size() != other.size())
        return false;
    for (size_t i = 0; i < mine.size(); ++i) {
        // Widening through unsigned char keeps a byte such as 0xE9 as 0x00E9 rather than
        // sign-extending it.
        char16_t a = static_cast<unsigned char>(mine[i]);
        char16_t b = other[i];
        auto fold = [](char16_t c) { return c >= u'a' && c <= u'z' ? char16_t(c - 32) : c; };
        if (fold(a) != fold(b))
            return false;
    }
    return true;
}

struct TypeName {
    VARTYPE vt;
    const char* name;
};
constexpr TypeName kTypeNames[] = {
    {VT_EMPTY, "void"},          {VT_BOOL, "VARIANT_BOOL"},   {VT_UI1, "unsigned char"},
    {VT_I1, "char"},             {VT_UI2, "unsigned short"},  {VT_I2, "short"},
    {VT_I4, "long"},             {VT_DATE, "DATE"},           {VT_BSTR, "BSTR"},
    {VT_VARIANT, "VARIANT"},     {VT_DISPATCH, "IDispatch*"}, {VT_UNKNOWN, "IUnknown*"},
};

// A type with a name is written by that name, and a VT_DISPATCH one gets a pointer star, so "IFoo"
// becomes "IFoo*". A nameless type not in the table is written as VT_ followed by its decimal
// value.
std::string NameOf(const TypeRef& type)
{
    if (type.name)
        return type.vt == VT_DISPATCH ? std::string(type.name) + "*" : type.name;
    for (const auto& entry : kTypeNames)
        if (entry.vt == type.vt)
            return entry.name;
    return Format("VT_%u", type.vt);
}

// IDL writes identifiers without braces.
std::string Uuid(const GUID& guid)
{
    // Keeps the 36 characters after the opening brace, dropping both braces of the braced form.
    return GuidToString(guid).substr(1, 36);
}

// The leading ", " lets the result be appended straight onto an attribute list; null help adds
// nothing.
std::string HelpAttribute(const char* help)
{
    return help ? Format(", helpstring(\"%s\")", help) : std::string();
}

// Each parameter becomes "[attributes] type name", and out parameters get a "*" after the type.
// For example, in|optional with default 0, type long and name x gives "[in, optional,
// defaultvalue(0)] long x". A parameter with no flags gives "[] type name".
std::string Parameters(std::span<const ParamDescription> params)
{
    std::string text;
    for (const auto& p : params) {
        if (!text.empty())
            text += ", ";
        std::string attributes;
        const auto add = [&attributes](const std::string& attribute) {
            attributes += (attributes.empty() ? "" : ", ") + attribute;
        };
        if (p.flags & kParamIn)
            add("in");
        if (p.flags & kParamOut)
            add("out");
        if (p.flags & kParamOptional)
            add(Format("optional, defaultvalue(%d)", p.defaultValue));
        text += "[" + attributes + "] " + NameOf(p.type) + (p.flags & kParamOut ? "* " : " ") + p.name;
    }
    return text;
}

// A property can carry both propget and propput on one line. The parameter list is written for
// methods and for properties that have parameters, so a plain property reads "[id(3), propget]
// long Count;".
std::string Member(const MemberDescription& m)
{
    std::string attributes = Format("id(%d)", m.id);
    if (m.kind == MemberKind::Property) {
        if (m.access & kAccessGet)
            attributes += ", propget";
        if (m.access & kAccessPut)
            attributes += ", propput";
    }
    attributes += HelpAttribute(m.help);
    std::string line = Format("    [%s] %s %s", attributes.c_str(), NameOf(m.type).c_str(), m.name);
    if (m.kind == MemberKind::Method || !m.params.empty())
        line += "(" + Parameters(m.params) + ")";
    return line + ";\n";
}

// Dual interfaces are written as "interface" with the dual attribute, all others as
// "dispinterface". The base defaults to IDispatch, and only the interface's own members are
// listed, not its base's.
std::string Interface(const InterfaceDescription& iface)
{
    bool dual = iface.kind == InterfaceKind::Dual;
    std::string text = Format("  [uuid(%s)%s%s]\n", Uuid(iface.iid).c_str(), dual ? ", dual" : "",
                              HelpAttribute(iface.help).c_str());
    text += Format("  %s %s : %s\n  {\n", dual ? "interface" : "dispinterface", iface.name,
                   iface.base ? iface.base->name : "IDispatch");
    for (const auto& member : iface.members)
        text += Member(member);
    return text + "  };\n\n";
}

std::string Enum(const EnumDescription& e)
{
    std::string text = e.help ? Format("  [helpstring(\"%s\")]\n", e.help) : std::string();
    text += Format("  enum %s\n  {\n", e.name);
    for (const auto& member : e.members)
        text += Format("    %s = %d;\n", member.name, member.value);
    return text + "  };\n\n";
}

// The flag means creatable, so its absence is what writes "noncreatable".
std::string Coclass(const CoclassDescription& c)
{
    std::string attributes = Format("uuid(%s)%s", Uuid(c.clsid).c_str(), HelpAttribute(c.help).c_str());
    if (!(c.flags & kCoclassCreatable))
        attributes += ", noncreatable";
    if (c.flags & kCoclassControl)
        attributes += ", control";
    std::string text = Format("  [%s]\n  coclass %s\n  {\n", attributes.c_str(), c.name);
    if (c.defaultInterface)
        text += Format("    [default] interface %s;\n", c.defaultInterface->name);
    if (c.defaultSource)
        text += Format("    [default, source] dispinterface %s;\n", c.defaultSource->name);
    return text + "  };\n\n";
}

} // namespace

// Searches the derived interface before its bases, so a derived member with the same id hides the
// base one. The pointer refers into the description itself.
const MemberDescription* FindMember(const InterfaceDescription& iface, DISPID id)
{
    for (const InterfaceDescription* i = &iface; i; i = i->base)
        for (const auto& member : i->members)
            if (member.id == id)
                return &member;
    return nullptr;
}

// Uses the same search order, with names compared case-insensitively in ASCII.
const MemberDescription* FindMemberByName(const InterfaceDescription& iface, std::u16string_view name)
{
    for (const InterfaceDescription* i = &iface; i; i = i->base)
        for (const auto& member : i->members)
            if (SameNameIgnoringCase(member.name, name))
                return &member;
    return nullptr;
}

const InterfaceDescription* FindInterface(const TypeLibraryDescription& library, const IID& iid)
{
    for (const InterfaceDescription* iface : library.interfaces)
        if (iface->iid == iid)
            return iface;
    return nullptr;
}

// Enums come first, then interfaces, then coclasses.
std::string DumpTypeLibrary(const TypeLibraryDescription& library)
{
    std::string text = Format("[uuid(%s), version(%u.%u), lcid(%u)%s]\nlibrary %s\n{\n",
                              Uuid(library.libid).c_str(), library.major, library.minor, library.lcid,
                              HelpAttribute(library.help).c_str(), library.name);
    for (const auto& e : library.enums)
        text += Enum(e);
    for (const InterfaceDescription* iface : library.interfaces)
        text += Interface(*iface);
    for (const auto& c : library.coclasses)
        text += Coclass(c);
    return text + "};\n";
}
