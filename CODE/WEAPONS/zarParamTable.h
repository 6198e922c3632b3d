// zarParamTable.h - turning a parameter table (zarWeaponParams.h,
// wpFlamerParams.h) into defaults, registrations and layout checks; plug-in
// code only.
#ifndef ZAR_PARAM_TABLE_H
#define ZAR_PARAM_TABLE_H

#include <cstddef>
#include <cstdint>
#include <type_traits>
#include <utility>

#include <zarq/zarQModule.h>

// The record kind a member of type T is registered as, and for text fields
// their size; kind 0 for a type that no table kind describes.
template <typename T>
struct zarParamKindOf {
    static constexpr int32_t kind = 0;
    static constexpr std::size_t capacity = 0;
};
template <>
struct zarParamKindOf<int32_t> {
    static constexpr int32_t kind = PARAM_INT;
    static constexpr std::size_t capacity = 0;
};
template <>
struct zarParamKindOf<float> {
    static constexpr int32_t kind = PARAM_FLOAT;
    static constexpr std::size_t capacity = 0;
};
template <>
struct zarParamKindOf<uint32_t> {
    static constexpr int32_t kind = PARAM_COLOR;
    static constexpr std::size_t capacity = 0;
};
template <std::size_t N>
struct zarParamKindOf<char[N]> {
    static constexpr int32_t kind = PARAM_STRING;
    static constexpr std::size_t capacity = N;
};

// The default of a new class, written into the member.
inline void zarParamDefault(int32_t& member, const int32_t value) { member = value; }
inline void zarParamDefault(float& member, const float value) { member = value; }
inline void zarParamDefault(uint32_t& member, const uint32_t value) { member = value; }
template <std::size_t N>
void zarParamDefault(char (&member)[N], const char* text) {
    std::size_t n = 0;
    for (; n + 1 < N && text[n] != '\0'; ++n) member[n] = text[n];
    member[n] = '\0';
}

// The member type a table entry of that kind and text size binds.
template <int32_t Kind, std::size_t Capacity>
struct zarParamMember;
template <>
struct zarParamMember<PARAM_INT, 0> {
    using type = int32_t;
};
template <>
struct zarParamMember<PARAM_FLOAT, 0> {
    using type = float;
};
template <>
struct zarParamMember<PARAM_COLOR, 0> {
    using type = uint32_t;
};
template <std::size_t N>
struct zarParamMember<PARAM_STRING, N> {
    static_assert(N > 0, "a string parameter needs a text size");
    using type = char[N];
};

// X function that declares the members a table binds, inside the class:
//   WP_FREEZE_PARAMS(ZAR_PARAM_DECLARE_MEMBER)
// Each entry's member must then be a plain name (a table binding array
// elements, such as the flamer's shader_names[0], declares its members by hand).
#define ZAR_PARAM_DECLARE_MEMBER(member, name, table_kind, table_capacity, ...) \
    zarParamMember<(table_kind), (table_capacity)>::type member;

// X functions for the tables, used inside a constructor of the class.
#define ZAR_PARAM_SET_DEFAULT(member, name, table_kind, table_capacity, value, ...) zarParamDefault(member, value);
#define ZAR_PARAM_REGISTER(member, name, table_kind, ...) AddParam(NewParam(name, table_kind, &(member), -1));

// Checks at compile time that a table entry and the member it binds agree in
// kind and, for text, in field size.
#define ZAR_PARAM_MEMBER_TYPE(cls, member) std::remove_reference_t<decltype(std::declval<cls&>().member)>
#define ZAR_PARAM_CHECK_FIELD(cls, member, name, table_kind, table_capacity)                                  \
    static_assert(zarParamKindOf<ZAR_PARAM_MEMBER_TYPE(cls, member)>::kind == (table_kind) &&                  \
                      zarParamKindOf<ZAR_PARAM_MEMBER_TYPE(cls, member)>::capacity ==                          \
                          static_cast<std::size_t>(table_capacity),                                            \
                  "the table's kind and size for " name " match its member");

#endif // ZAR_PARAM_TABLE_H
