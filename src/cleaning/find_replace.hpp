// Find and replace in a table, the count of matching rows, and the edit previews of finds and transforms.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "cleaning/records.hpp"
#include "db/db_inner.hpp"

namespace db {

DatasetInfo find_replace(DbInner& db, const FindReq& r);
uint64_t count_matches(DbInner& db, const FindReq& r);
EditPreview preview_replace(DbInner& db, const FindReq& r, uint64_t limit);

DatasetInfo transform(DbInner& db, const TransformReq& r);
EditPreview preview_transform(DbInner& db, const TransformReq& r, uint64_t limit);
// One plan per target column of a transform, as its preview counts them.
std::vector<ColPlan> transform_plans(const Dataset& d, const TransformReq& r);

}  // namespace db
