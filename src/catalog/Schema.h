// The catalogue's tables, the same on SQLite and PostgreSQL (docs/catalogue.md shows them), and
// the way a database is brought to them.
//
// PrepareSchema leaves a catalogue whose catalogue_schema already holds kSchemaVersion as it is
// (one read). Otherwise, in one write transaction (on PostgreSQL under an advisory lock, so that two
// stations opening a new catalogue at once do not both create it):
//   1. creates the table catalogue_schema (one row: the version) when it is missing;
//   2. refuses a version above kSchemaVersion (a newer program made the catalogue), and one
//      that is not a whole number from 0 up (a damaged catalogue);
//   3. runs each migration step from the version found up to kSchemaVersion (a new catalogue
//      starts at 0, and step 0 creates the tables) and records the version.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "catalog/Database.h"

namespace pelidor::catalog {

inline constexpr int kSchemaVersion = 2;

// `text` as a whole number in decimal (what the databases give for an integer column), or
// nullopt for anything else: a column's value comes from a file from outside, which may hold
// text or a fraction where a number belongs.
std::optional<std::int64_t> WholeNumber(const std::string& text);

// Brings `db` to kSchemaVersion (the steps above); false with the reason in `why`.
bool PrepareSchema(Database& db, std::string& why);

}  // namespace pelidor::catalog
