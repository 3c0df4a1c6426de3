// What other subsystems read of the stored team state: whether team mode is on.
#pragma once

namespace db {

class DbInner;

// The "on" flag of the team state under the __kv key "team"; false when the
// key is missing or unreadable.
bool team_on(DbInner& db);

}  // namespace db
