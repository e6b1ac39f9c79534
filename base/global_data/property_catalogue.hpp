// The property catalogue: the one fixed list that maps the text names of the properties that files and
// modules handle (temperature, salinity, nutrients, sediments, fluxes, waves, ...) onto the integer numbers
// they compute with; plus the location codes "Z", "U", "V" of gridded fields.
//
// The list holds 286 entries in a fixed order, numbers and names each unique. Name lookups are exact and
// case-sensitive; trailing blanks of the name asked for do not count. The last entry, -9999999 "No name", is
// a placeholder.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "global_data/fill_values.hpp"

namespace tavro {

struct PropertyEntry {
  std::int32_t number;
  std::string_view name;  // without trailing blanks
};

// Length of the blank-padded name field PropertyNameOf delivers.
inline constexpr std::size_t PropertyNameLength = 128;

// TranslateTypeZUV returns the location codes TypeZ, TypeU and TypeV of fill_values.hpp.

// Checks the catalogue on its first call (a duplicated name or number stops the program with
// "ConstructPropList - GlobalData, ERR01"); later calls do nothing. Every other operation calls it first.
void ConstructPropList();

// The catalogue, in catalogue order.
std::span<const PropertyEntry> PropertyCatalogue();

// Stops with "ConstructPropList - GlobalData, ERR01" when two entries share a name or a number. This is the
// check ConstructPropList runs on the catalogue.
void CheckPropertyListUnique(std::span<const PropertyEntry> entries);

// The number of a property name. An unknown name prints "Unknown property" and stops with
// "GetPropertyIDNumber - ModuleGlobalData - ERR01".
std::int32_t GetPropertyIDNumber(std::string_view name);

// Whether the name is in the catalogue; if so, and `number` is given, its number too.
bool IsKnownPropertyName(std::string_view name, std::int32_t* number = nullptr);

// Puts into `name` the property's name blank-padded to PropertyNameLength; for a number that is not in the
// catalogue `name` is left as passed in.
void PropertyNameOf(std::int32_t number, std::string& name);

// True for the properties carried by particles (phytoplankton, particulate organic matter, sediments, ...).
bool IsParticulateProperty(std::int32_t number);

// TypeZ for "Z" or "z", TypeU for "U" or "u", TypeV for "V" or "v" (trailing blanks ignored, a leading blank
// is invalid). Anything else prints "Invalid type ZUV" and stops with "TranslateTypeZUV - ModuleGlobalData -
// ERR01".
std::int32_t TranslateTypeZUV(std::string_view code);

}  // namespace tavro
