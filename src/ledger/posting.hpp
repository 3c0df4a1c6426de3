// Posting rules: how a document row becomes ledger lines, previewed or posted as a journal entry.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "documents/document_row.hpp"
#include "ledger/specs.hpp"
#include "util/json.hpp"

namespace db {

struct PostingPart {
  std::string account;
  int64_t cents = 0;
};
struct PostingLeg {
  std::string account, account_from, amount, side;
  std::vector<PostingPart> parts;
};
struct PostingRule {
  std::string source, source_key, source_posted, source_date, memo, accounts, account_key;
  std::vector<PostingLeg> legs;
};
void read_value(const kelvra::Json& j, PostingPart& p);
void read_value(const kelvra::Json& j, PostingLeg& l);
void read_value(const kelvra::Json& j, PostingRule& r);

// One ledger line: its amount on one side, 0 on the other.
struct PreviewLine {
  std::string account;
  int64_t debit = 0, credit = 0;
};
void to_json(kelvra::Json& j, const PreviewLine& l);

struct PostingPreview {
  std::vector<PreviewLine> lines;
  int64_t debit = 0, credit = 0;
  std::string posted_as;
};
void to_json(kelvra::Json& j, const PostingPreview& p);

// Whether the rule's chart holds the account (exact match).
bool account_exists(DbInner& db, const PostingRule& rule, const std::string& account);
// The lines a document row posts, legs in order; throws the rule's sentences.
std::vector<PreviewLine> posting_lines(DbInner& db, const PostingRule& rule, const DocumentRow& row);
PostingPreview document_posting(DbInner& db, const PostingRule& rule, const std::string& key);
// Posts the document as one entry and marks it; answers the entry's identifier.
std::string post_document(
    DbInner& db, const LedgerSpec& spec, const PostingRule& rule, const std::string& key, const std::string& entry_no);

}  // namespace db
