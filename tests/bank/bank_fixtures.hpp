// Small statement files the bank tests read: OFX in SGML and XML, a QFX, a bank plus card file, and their variants.
#pragma once
#include <exception>
#include <functional>
#include <string>

namespace bank_test {

// SGML 1.x: no closing tags on values, a time zone on a date, a seven-digit date.
inline constexpr const char* kSgml =
    "OFXHEADER:100\nDATA:OFXSGML\nVERSION:102\nSECURITY:NONE\nENCODING:USASCII\nCHARSET:1252\n\n"
    "<OFX>\n<SIGNONMSGSRSV1><SONRS><STATUS><CODE>0<SEVERITY>INFO</STATUS><DTSERVER>20240331</SONRS></SIGNONMSGSRSV1>\n"
    "<BANKMSGSRSV1><STMTTRNRS><TRNUID>1<STMTRS><CURDEF>GBP\n"
    "<BANKACCTFROM><BANKID>401234<ACCTID>12345678<ACCTTYPE>CHECKING</BANKACCTFROM>\n"
    "<BANKTRANLIST><DTSTART>20240301<DTEND>20240331\n"
    "<STMTTRN><TRNTYPE>DEBIT<DTPOSTED>20240305<TRNAMT>-42.10<FITID>9913<NAME>Corner shop<MEMO>Card 1234\n"
    "<STMTTRN><TRNTYPE>CREDIT<DTPOSTED>20240306120000.000[-5:EST]<TRNAMT>1,520.00<FITID>9914<MEMO>Salary March\n"
    "<STMTTRN><TRNTYPE>DEBIT<DTPOSTED>2024030<TRNAMT>-1.00<FITID>9915<NAME>Fee\n"
    "</BANKTRANLIST>\n<LEDGERBAL><BALAMT>1000.00<DTASOF>20240331</LEDGERBAL>\n"
    "</STMTRS></STMTTRNRS></BANKMSGSRSV1></OFX>\n";

// XML 2.x of a card: a DOCTYPE with an entity that must never expand, closing tags, a comment.
inline constexpr const char* kXml =
    "<?xml version=\"1.0\" encoding=\"USASCII\"?>\n"
    "<?OFX OFXHEADER=\"200\" VERSION=\"211\" SECURITY=\"NONE\" OLDFILEUID=\"NONE\" NEWFILEUID=\"NONE\"?>\n"
    "<!DOCTYPE OFX [<!ENTITY boom \"&boom;&boom;\">]>\n"
    "<OFX><CREDITCARDMSGSRSV1><CCSTMTTRNRS><CCSTMTRS><CURDEF>USD</CURDEF>"
    "<CCACCTFROM><ACCTID>4111</ACCTID></CCACCTFROM><BANKTRANLIST>"
    "<STMTTRN><TRNTYPE>DEBIT</TRNTYPE><DTPOSTED>20240310</DTPOSTED><TRNAMT>-12,50</TRNAMT><FITID>A1</FITID>"
    "<NAME>A &amp; Z &#x2019;s &boom; PG&E<!-- shop --></NAME></STMTTRN>"
    "<STMTTRN><TRNTYPE>CREDIT</TRNTYPE><DTPOSTED>20240311</DTPOSTED><TRNAMT>1,234,567.00</TRNAMT>"
    "<FITID>A2</FITID><NAME>Refund</NAME></STMTTRN>"
    "</BANKTRANLIST></CCSTMTRS></CCSTMTTRNRS></CREDITCARDMSGSRSV1></OFX>\n";

// A QFX: the SGML form with Quicken's own tag.
inline const std::string kQfx =
    std::string(kSgml).replace(std::string(kSgml).find("<BANKMSGSRSV1>"), 0, "<INTU.BID>3000<INTU.USERID>me\n");

// One file, two statements: a bank account and a card.
inline const std::string kBankAndCard = std::string(kSgml) + kXml;

// A transfer names the account it went to; the file is still one account's.
inline constexpr const char* kTransfer =
    "<STMTRS><BANKACCTFROM><ACCTID>1</BANKACCTFROM><BANKTRANLIST>"
    "<STMTTRN><TRNTYPE>XFER<DTPOSTED>20240301<TRNAMT>-5.00<FITID>T1<NAME>Savings"
    "<BANKACCTTO><ACCTID>2</BANKACCTTO></STMTTRN></BANKTRANLIST></STMTRS>";

// Tags lower-cased, values as they were.
inline std::string lower(std::string s) {
  bool in_tag = false;
  for (char& c : s) {
    if (c == '<') in_tag = true;
    if (c == '>') in_tag = false;
    if (in_tag && c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return s;
}

inline std::string crlf(const std::string& s) {
  std::string out;
  for (char c : s) out += c == '\n' ? std::string("\r\n") : std::string(1, c);
  return out;
}

// The message of what the call throws, or "no error".
inline std::string error_of(const std::function<void()>& f) {
  try {
    f();
  } catch (const std::exception& e) {
    return e.what();
  }
  return "no error";
}

inline std::string one_line(const std::string& s) {
  std::string out;
  for (char c : s)
    if (c != '\n') out += c;
  return out;
}

}  // namespace bank_test
