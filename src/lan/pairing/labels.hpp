// The fixed texts mixed into the pairing hashes, keys, proofs and MACs: every device must use the same bytes.
#pragma once
#include <string_view>

namespace lan_pair::labels {

inline constexpr std::string_view kFingerprint = "kelvra-lan-fp1";        // 14
inline constexpr std::string_view kCommitment = "kelvra-pair-commit-v1";  // 21
inline constexpr std::string_view kCode = "kelvra-pair-digits-v1";        // 21
inline constexpr std::string_view kKey = "kelvra-pair-key-v1";            // 18
inline constexpr std::string_view kProof = "kelvra-pair-proof-1";         // 19
inline constexpr std::string_view kAutoMac = "kelvra-pair-auto-mac";      // 20
inline constexpr std::string_view kAsker = "asker";
inline constexpr std::string_view kAsked = "asked";
// Workspace transfer: a request's associated data is kXRequest, sender id, kXSep, receiver id; an answer's is
// kXAnswer and the request's nonce.
inline constexpr std::string_view kXRequest = "kelvra-x-req";        // 12
inline constexpr std::string_view kXSep = "|";                       // 1
inline constexpr std::string_view kXAnswer = "kelvra-x-answer-v01";  // 19

// Devices built with other lengths would never agree on a single value.
static_assert(kFingerprint.size() == 14 && kCommitment.size() == 21 && kCode.size() == 21);
static_assert(kKey.size() == 18 && kProof.size() == 19 && kAutoMac.size() == 20);
static_assert(kXRequest.size() == 12 && kXSep.size() == 1 && kXAnswer.size() == 19);
static_assert(kAsker.size() == 5 && kAsked.size() == 5 && kAsker != kAsked);

}  // namespace lan_pair::labels
