// Reading a large XLSX sheet part on several threads: cut at row starts into blocks, each parsed alone.
#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/workbook/xml_pull.hpp"
#include "platform/workbook/zip.hpp"

namespace workbook {

struct BlockCell {
  uint32_t row, col;
  std::string text;
};

// Parses one block, given as a whole small document, into its filled cells
// in order. `first` is true for the block that opens the rows. Answers false
// when the block cannot stand alone; throws on a fault.
using BlockParse = std::function<bool(XmlPull& x, bool first, std::vector<BlockCell>& out)>;

// The part's cells in document order through `put`, parsed on worker threads.
// Answers false, having maybe put some cells, whenever the part does not
// strictly fit the block form (small, another encoding, markup that could hide
// a row start, a block that fails): the caller then reads the part whole,
// which gives the same cells or the reader's own error.
bool read_in_blocks(ZipEntry& e, const BlockParse& parse, const std::function<void(BlockCell&&)>& put);

// The block size; tests set it small so that small sheets go through blocks,
// and count the parts that were read that way.
void set_sheet_block_bytes(size_t bytes);
uint64_t sheets_read_in_blocks();

}  // namespace workbook
