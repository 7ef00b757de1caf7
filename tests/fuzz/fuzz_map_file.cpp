// Fuzzes the map definition file reader through a real file, which it takes
// in chunks: any bytes, moved by the first byte to just before a chunk
// boundary (blanks before them), read from the file into both layouts give
// exactly what the same bytes give read from memory.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <tuple>

#include "mapdata/mapdata.h"
#include "scratch_file.h"

namespace {

const fuzz::ScratchFile scratch("map.def");

constexpr std::size_t CHUNK_BYTES = 16384;  // what the reader holds of a file at a time

auto fields(const mapdata::MapRecord& r) {
  std::uint64_t offset_bits = 0;
  std::memcpy(&offset_bits, &r.ground_offset, sizeof offset_bits);
  return std::tuple(r.background_colour, r.highscore, r.highscore_name, offset_bits, r.obstacle_image_count,
                    r.height_range, r.obstacle_count);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  std::string bytes(CHUNK_BYTES - 1 - data[0] % 64, ' ');
  bytes.append(reinterpret_cast<const char*>(data) + 1, size - 1);
  if (!scratch.write(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size())) return 0;

  for (const auto layout : {mapdata::RecordLayout::classic, mapdata::RecordLayout::free}) {
    const mapdata::MapRecord from_memory = mapdata::parse_map_record(bytes, layout);
    const std::optional<mapdata::MapRecord> from_file = mapdata::find_map_record(scratch.path(), layout);
    if (!from_file || fields(*from_file) != fields(from_memory)) __builtin_trap();
  }
  return 0;
}
