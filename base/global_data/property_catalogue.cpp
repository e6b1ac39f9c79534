/*
 * Translates between property names and the numbers modules compute with, by linear search through
 * one constant table. ConstructPropList guards that table: the first lookup compares its entries
 * pairwise for a shared name or number, and a flag kept for the whole process lets later calls
 * skip the check. Name lookups share one search that reports a miss to its caller, while
 * GetPropertyIDNumber turns the same miss into a stop. The particulate test works on the number
 * alone, with its own list of cases beside the table. The translation of location codes is
 * independent of the catalogue.
 */
#include "global_data/property_catalogue.hpp"

#include <array>

#include "global_data/global_data.hpp"
#include "platform/console.hpp"
#include "platform/text_util.hpp"

namespace tavro {
namespace {

// The catalogue, in its fixed order. The numbers are constants that other modules compute with, so an entry
// is never renumbered; new properties go before the "No name" placeholder.
constexpr std::array<PropertyEntry, 286> kCatalogue = {{
    {1, "temperature"},
    {2, "salinity"},
    {0, "density"},
    {3, "phytoplankton"},
    {4, "zooplankton"},
    {6, "dissolved refractory organic phosphorus"},
    {7, "dissolved non-refractory organic phosphorus"},
    {8, "dissolved refractory organic nitrogen"},
    {9, "dissolved non-refractory organic nitrogen"},
    {10, "inorganic phosphorus"},
    {11, "particulate organic carbon"},
    {12, "particulate organic phosphorus"},
    {13, "particulate organic nitrogen"},
    {14, "labile dissolved organic carbon"},
    {15, "labile dissolved organic phosphorus"},
    {16, "labile dissolved organic nitrogen"},
    {5030, "semi-labile dissolved organic carbon"},
    {5031, "semi-labile dissolved organic phosphorus"},
    {5032, "semi-labile dissolved organic nitrogen"},
    {20, "ammonia"},
    {21, "nitrate"},
    {22, "silicate acid"},
    {23, "biogenic silica"},
    {24, "carbon dioxide"},
    {25, "oxygen"},
    {26, "dissolved oxygen percent saturation"},
    {5001, "diatoms carbon"},
    {5002, "diatoms nitrogen"},
    {5003, "diatoms phosphorus"},
    {5004, "diatoms silica"},
    {5005, "diatoms chlorophyll"},
    {5006, "autotrophic flagellates carbon"},
    {5007, "autotrophic flagellates nitrogen"},
    {5008, "autotrophic flagellates phosphorus"},
    {5009, "autotrophic flagellates chlorophyll"},
    {5010, "picoalgae carbon"},
    {5011, "picoalgae nitrogen"},
    {5012, "picoalgae phosphorus"},
    {5013, "picoalgae chlorophyll"},
    {5014, "flagellates carbon"},
    {5015, "flagellates nitrogen"},
    {5016, "flagellates phosphorus"},
    {5017, "flagellates chlorophyll"},
    {5018, "microzooplankton carbon"},
    {5019, "microzooplankton nitrogen"},
    {5020, "microzooplankton phosphorus"},
    {5021, "heterotrophic nanoflagellate carbon"},
    {5022, "heterotrophic nanoflagellate nitrogen"},
    {5023, "heterotrophic nanoflagellate phosphorus"},
    {5024, "mesozooplankton carbon"},
    {5025, "mesozooplankton nitrogen"},
    {5026, "mesozooplankton phosphorus"},
    {5027, "heterotrophic bacteria carbon"},
    {5028, "heterotrophic bacteria nitrogen"},
    {5029, "heterotrophic bacteria phosphorus"},
    {51, "nitrite"},
    {52, "biochemical oxygen demand"},
    {53, "cohesive sediment"},
    {61, "fecal coliforms"},
    {78, "T90"},
    {54, "oil"},
    {55, "ciliate"},
    {56, "bacteria"},
    {57, "particulate arsenic"},
    {58, "dissolved arsenic"},
    {59, "larvae"},
    {60, "age"},
    {62, "fish"},
    {63, "fish food"},
    {64, "macroalgae"},
    {65, "microphytobenthos"},
    {66, "particulated ammonia"},
    {67, "particulated refractory organic nitrogen"},
    {68, "nitrogen gas"},
    {69, "heterotrophic microorganism nitrogen"},
    {70, "anaerobic microorganism nitrogen"},
    {71, "autotrophic microorganism nitrogen"},
    {72, "anaerobic microorganism carbon"},
    {73, "autotrophic microorganism carbon"},
    {74, "heterotrophic microorganism carbon"},
    {75, "particulate labile organic carbon"},
    {76, "particulated refractory organic carbon"},
    {77, "generic property"},
    {80, "grossprod"},
    {85, "netprod"},
    {81, "nutrientlim"},
    {805, "nitrogenlim"},
    {806, "phosphoruslim"},
    {82, "lightlim"},
    {83, "temperaturelim"},
    {84, "salinitylim"},
    {800, "diagrossprod"},
    {801, "dianutrientlim"},
    {807, "dianitrogenlim"},
    {808, "diaphosphoruslim"},
    {809, "diasilicalim"},
    {802, "dialightlim"},
    {803, "diatemperaturelim"},
    {804, "diatoms"},
    {86, "water level"},
    {903, "velocity modulus"},
    {905, "flow modulus"},
    {87, "velocity U"},
    {88, "velocity V"},
    {99, "velocity W"},
    {89, "water flux X"},
    {90, "water flux Y"},
    {91, "coriolis X"},
    {92, "baroclinic force X"},
    {93, "horizontal transport X"},
    {94, "coriolis Y"},
    {95, "baroclinic force Y"},
    {96, "horizontal transport Y"},
    {97, "barotropic velocity U"},
    {98, "barotropic velocity V"},
    {4000, "water level analyzed for altimetry"},
    {4001, "temperature analyzed for altimetry"},
    {4002, "salinity analyzed for altimetry"},
    {4003, "water level for altimetry assimilation"},
    {4004, "variance field for assimilation"},
    {113, "baroclinic velocity U"},
    {114, "baroclinic velocity V"},
    {200, "obstacle drag coefficient"},
    {108, "vorticity"},
    {109, "baroclinic KE"},
    {110, "Perturbation Potential Energy"},
    {111, "Kinetic Energy"},
    {100, "shear velocity"},
    {300, "vertical z"},
    {101, "particulate contaminant"},
    {102, "dissolved contaminant"},
    {103, "sediment"},
    {104, "dissolved sodium"},
    {105, "dissolved calcium"},
    {106, "particulate sodium"},
    {107, "particulate calcium"},
    {500, "latent heat"},
    {501, "sensible heat"},
    {502, "evaporation"},
    {503, "net long wave radiation"},
    {514, "upward long wave radiation"},
    {515, "downward long wave radiation"},
    {516, "short wave solar radiation"},
    {517, "long wave solar radiation"},
    {518, "short wave solar radiation extinction"},
    {519, "long wave solar radiation extinction"},
    {504, "oxygen flux"},
    {505, "wind shear velocity"},
    {506, "surface radiation"},
    {507, "wind stress X"},
    {508, "wind stress Y"},
    {509, "surface water flux"},
    {510, "non solar flux"},
    {511, "turbulent kinetic energy"},
    {512, "carbon dioxide flux"},
    {513, "albedo"},
    {600, "wind velocity X"},
    {601, "wind velocity Y"},
    {602, "solar radiation"},
    {603, "precipitation"},
    {604, "atmospheric pressure"},
    {605, "air temperature"},
    {606, "relative humidity"},
    {607, "wind modulos"},
    {608, "wind angle"},
    {609, "cloud cover"},
    {610, "irrigation"},
    {611, "sunshine hours"},
    {612, "atmospheric transmitivity"},
    {2001, "refractory particulate organic matter"},
    {2002, "labile particulate organic matter"},
    {2003, "labile dissolved organic matter"},
    {2004, "refractory dissolved organic matter"},
    {2005, "particulate silica"},
    {2006, "dissolved silica"},
    {2007, "inorganic carbon"},
    {2008, "pH"},
    {2009, "bicarbonate"},
    {2010, "carbonate"},
    {2011, "algae_1"},
    {2012, "algae_2"},
    {2013, "algae_3"},
    {2014, "algae_4"},
    {2015, "algae_5"},
    {2016, "epiphyton_1"},
    {2017, "epiphyton_2"},
    {2018, "epiphyton_3"},
    {2019, "epiphyton_4"},
    {2020, "epiphyton_5"},
    {2040, "alkalinity"},
    {2041, "detritus"},
    {2101, "ANLIM"},
    {2102, "APLIM"},
    {2103, "ASLIM"},
    {2104, "ALIGHTLIM"},
    {2106, "AOVERALLLIM"},
    {2107, "ENLIM"},
    {2108, "EPLIM"},
    {2109, "ESLIM"},
    {2110, "ELIGHTLIM"},
    {2112, "EOVERALLLIM"},
    {2113, "NH4D"},
    {2114, "NO3D"},
    {2115, "LDOMD"},
    {2116, "RDOMD"},
    {2117, "LPOMD"},
    {2118, "RPOMD"},
    {2119, "LRDOMD"},
    {2120, "LRPOMD"},
    {2121, "CBODD"},
    {2122, "PO4ER"},
    {2123, "PO4EG"},
    {2124, "PO4AR"},
    {2125, "PO4AG"},
    {2126, "PO4OM"},
    {2127, "PO4BOD"},
    {2128, "NH4ER"},
    {2129, "NH4EG"},
    {2130, "NH4AR"},
    {2131, "NH4AG"},
    {2132, "NH4OM"},
    {2133, "NH4BOD"},
    {2134, "NO3AG"},
    {2135, "NO3EG"},
    {2136, "DSIAG"},
    {2137, "DSIEG"},
    {2138, "DSID"},
    {2139, "PSIAM"},
    {2140, "PSID"},
    {2141, "LDOMAP"},
    {2142, "LDOMEP"},
    {2143, "LPOMAP"},
    {2144, "DOAP"},
    {2145, "DOEP"},
    {2146, "DOAR"},
    {2147, "DOER"},
    {2148, "DOOM"},
    {2149, "DONIT"},
    {2150, "ICARBONAP"},
    {2151, "ICARBONEP"},
    {2152, "ICARBONBOD"},
    {3001, "sand diameter"},
    {3002, "sand percentage"},
    {3003, "D35"},
    {3004, "D50"},
    {3005, "D90"},
    {3006, "bed rock"},
    {3007, "sand tau critic"},
    {3008, "sand"},
    {3101, "transport capacity"},
    {3102, "transport capacity X"},
    {3103, "transport capacity Y"},
    {3104, "bottom evolution"},
    {3105, "new bathymetry"},
    {3401, "wave stress X"},
    {3402, "wave stress Y"},
    {3403, "orbital velocity X"},
    {3404, "orbital velocity Y"},
    {3501, "wave amplitude"},
    {3502, "wave period"},
    {3503, "wave direction"},
    {3504, "significant wave height"},
    {3505, "mean wave length"},
    {3506, "mean wave period"},
    {3507, "mean wave direction"},
    {3508, "mean directional spread"},
    {3509, "peak frequency"},
    {3510, "peak direction"},
    {3511, "wind sea peak frequency"},
    {3512, "wind sea peak direction"},
    {9000, "consolidation flux"},
    {9001, "porosity"},
    {906, "shear stress"},
    {700, "leaf area index"},
    {701, "specific leaf storage"},
    {702, "evtp crop coefficient"},
    {703, "root depth"},
    {704, "feddes h1"},
    {705, "feddes h2"},
    {706, "feddes h3"},
    {707, "feddes h4"},
    {9101, "TSS"},
    {9102, "cohesive sediment fine"},
    {9103, "cohesive sediment medium"},
    {9104, "cohesive sediment coarse"},
    {-9999999, "No name"},
}};

// Set once the catalogue has passed its check and never cleared after that, since the table is
// constant. It is a plain bool without any synchronisation.
bool g_checked = false;

}  // namespace

// Once the check has passed it is not run again: 286 entries make 286 * 285 / 2 = 40755
// comparisons, which would otherwise be repeated on each lookup.
void ConstructPropList() {
  if (g_checked) return;
  CheckPropertyListUnique(kCatalogue);
  // Reached only when the check returned: a duplicate leaves through a thrown Stop with the flag
  // still false, so the next call checks again instead of accepting the table.
  g_checked = true;
}

// The span points at the constant table itself, so it stays valid for the whole run and copies
// nothing. Its positions are catalogue order, not property numbers: index 2 holds density, whose
// number is 0.
std::span<const PropertyEntry> PropertyCatalogue() {
  ConstructPropList();
  return kCatalogue;
}

// Compares exactly, so names that differ only in case count as distinct. The stop passes its three
// fields separately because its message has a comma before ERR01, and a message alone yields its
// fields only when its three parts are joined by " - ".
void CheckPropertyListUnique(std::span<const PropertyEntry> entries) {
  // The inner loop starts at i + 1, so an entry is never compared with itself and each pair is met
  // once. For four entries that is 3 + 2 + 1 = 6 comparisons; an empty or single-entry list passes
  // without any.
  for (std::size_t i = 0; i < entries.size(); ++i)
    for (std::size_t j = i + 1; j < entries.size(); ++j)
      if (entries[i].number == entries[j].number || entries[i].name == entries[j].name)
        StopWithMessage("ConstructPropList", "GlobalData", "ERR01", "ConstructPropList - GlobalData, ERR01");
}

// The placeholder is an ordinary entry to this search, so "No name" is reported as known, with
// number -9999999.
bool IsKnownPropertyName(std::string_view name, std::int32_t* number) {
  ConstructPropList();
  // Only the right end is trimmed, so a name padded by PropertyNameOf finds its entry again, while
  // " salinity" with a leading blank does not.
  const std::string_view wanted = text::TrimRight(name);
  for (const PropertyEntry& entry : kCatalogue)
    if (entry.name == wanted) {
      // Written only on a match, so after a miss the caller's variable keeps its old value and the
      // returned bool must be looked at first. A null pointer turns the call into a plain test of
      // existence.
      if (number != nullptr) *number = entry.number;
      return true;
    }
  return false;
}

// Adds a stop to IsKnownPropertyName, for callers that cannot go on without a number. No return
// follows the stop because StopWithMessage never returns.
std::int32_t GetPropertyIDNumber(std::string_view name) {
  // Zero is only a starting value and no sign of failure: it is the valid number of density, so
  // success is judged by the bool of the lookup.
  std::int32_t number = 0;
  if (IsKnownPropertyName(name, &number)) return number;
  console::ListLine("Unknown property");
  StopWithMessage("GetPropertyIDNumber - ModuleGlobalData - ERR01");
}

// Reverse lookup by number, returning at the first match; the uniqueness check makes that the only
// one. A caller that must notice an unknown number has to preset `name`, for instance to an empty
// string, and see whether it changed.
void PropertyNameOf(std::int32_t number, std::string& name) {
  ConstructPropList();
  for (const PropertyEntry& entry : kCatalogue)
    if (entry.number == number) {
      // The field is filled to its full width: "oil" becomes 3 letters followed by 125 blanks, so
      // it has to be trimmed before it is compared with a catalogue name.
      name = text::Field(entry.name, PropertyNameLength);
      return;
    }
}

// The answer comes from fixed numbers, not from a field of the entries, so a property added to the
// catalogue counts as not particulate until its number is put here as well. The numbers accepted
// here are all catalogue numbers, so an unknown number gives false.
bool IsParticulateProperty(std::int32_t number) {
  ConstructPropList();
  switch (number) {
    case 3:     // phytoplankton
    case 11:    // particulate organic carbon
    case 12:    // particulate organic phosphorus
    case 13:    // particulate organic nitrogen
    case 23:    // biogenic silica
    case 53:    // cohesive sediment
    case 57:    // particulate arsenic
    case 59:    // larvae
    case 66:    // particulated ammonia
    case 67:    // particulated refractory organic nitrogen
    case 101:   // particulate contaminant
    case 106:   // particulate sodium
    case 107:   // particulate calcium
    case 804:   // diatoms
    case 2001:  // refractory particulate organic matter
    case 2002:  // labile particulate organic matter
    case 2005:  // particulate silica
    case 2041:  // detritus
    case 9102:  // cohesive sediment fine
    case 9103:  // cohesive sediment medium
    case 9104:  // cohesive sediment coarse
      return true;
    default:
      break;
  }
  // Both ends of each range count. Number 76 (particulated refractory organic carbon) is inside
  // and 77 (generic property) is outside; 5017 (flagellates chlorophyll) is inside and 5018
  // (microzooplankton carbon) is outside.
  return (number >= 69 && number <= 76)          // microorganisms, particulate organic carbon
         || (number >= 2011 && number <= 2020)   // algae and epiphyton groups
         || (number >= 5001 && number <= 5017);  // diatoms, flagellates and picoalgae by element
}

// Needs no catalogue check, as it reads no entry. The whole trimmed text must be one letter, so "U
// " gives TypeU, whereas "UV", " U" and an empty code all end in the stop.
std::int32_t TranslateTypeZUV(std::string_view code) {
  const std::string_view c = text::TrimRight(code);
  if (c == "Z" || c == "z") return TypeZ;
  if (c == "U" || c == "u") return TypeU;
  if (c == "V" || c == "v") return TypeV;
  console::ListLine("Invalid type ZUV");
  StopWithMessage("TranslateTypeZUV - ModuleGlobalData - ERR01");
}

}  // namespace tavro
