/*
 * Serializes a TData record into a byte stream in the current layout, reads records of every
 * earlier version back, and walks a stored record to check that reading and rewriting it would
 * reproduce its bytes. The numbered markers pair each write section with the read section for the
 * same fields, and read() gates the sections added in later versions on the stored version. Fields
 * a version lacks keep whatever value the record already held, apart from the windows and the
 * coordinates flag, which are derived. The walk uses fixed offsets computed from writeChecked(),
 * so it only accepts records stored with kVersion.
 */
#include "Data.h"

#include <algorithm>
#include <cstring>

#include "ByteStream.h"
#include "LibraryError.h"

namespace {

void CheckText(const std::string& text, const char* field) {
  // Rejecting long texts here keeps write() from emitting a count that ReadText would refuse.
  if (text.size() > TData::kMaxTextBytes)
    throw FormatError(std::string(field) + " is " + std::to_string(text.size()) + " bytes long; a record stores at most " +
                      std::to_string(TData::kMaxTextBytes));
}

void WriteText(ByteSink& out, const std::string& text) {
  // The count is written as a 32-bit integer followed by the raw bytes with no terminator.
  out.i32(static_cast<int32_t>(text.size()));
  out.bytes(text.data(), text.size());
}

// A stored text: its count, then that many bytes; the text ends at the first zero byte.
std::string ReadText(ByteSource& in) {
  const int32_t count = in.i32();
  // The count is checked before any bytes are read, because the buffer below holds at most
  // kMaxTextBytes.
  if (count < 0 || static_cast<size_t>(count) > TData::kMaxTextBytes)
    throw FormatError("text count " + std::to_string(count) + " outside 0.." + std::to_string(TData::kMaxTextBytes));
  char buffer[TData::kMaxTextBytes];
  in.bytes(buffer, static_cast<size_t>(count));
  size_t length = 0;
  while (length < static_cast<size_t>(count) && buffer[length] != 0) ++length;
  return std::string(buffer, length);
}

void WriteSpec(ByteSink& out, const TNodeSpec& spec) {
  // 19 bytes in all, matching kSpecBytes in the walk below.
  out.i32(spec.m_node_unused);
  out.i16(spec.m_geo_type.get());
  out.i32(spec.m_utm_grid_char);
  out.i32(spec.m_utm_grid_num);
  out.i32(spec.m_num_elect);
  out.u8(spec.m_spec_byte);
}

void ReadSpec(ByteSource& in, TNodeSpec& spec, int32_t v) {
  spec.m_node_unused = in.i32();
  spec.m_geo_type = TGeoType::fromStored(in.i16());
  spec.m_utm_grid_char = in.i32();
  spec.m_utm_grid_num = in.i32();
  spec.m_num_elect = in.i32();
  // Before version 5 a spec is 18 bytes and m_spec_byte keeps its prior value.
  if (v >= 5) spec.m_spec_byte = in.u8();
}

template <typename T, size_t N>
void WriteArray(ByteSink& out, const std::array<T, N>& values) {
  // The N elements are copied as raw memory with no per-element conversion.
  out.bytes(values.data(), sizeof(T) * N);  // little-endian host, as ByteStream.h asserts
}

template <typename T, size_t N>
void ReadArray(ByteSource& in, std::array<T, N>& values) {
  in.bytes(values.data(), sizeof(T) * N);
}

}  // namespace

// ---- stored form ----

void TData::checkWritable() const {
  // All four texts are checked before writeChecked() runs, so a FormatError is thrown before any
  // byte of the record reaches the sink.
  CheckText(m_measure_file_name, "m_measure_file_name");
  CheckText(m_sequence_file_name, "m_sequence_file_name");
  CheckText(m_extra_text_1, "m_extra_text_1");
  CheckText(m_extra_text_2, "m_extra_text_2");
}

ByteSink& TData::write(ByteSink& out) {
  checkWritable();
  return writeChecked(out);
}

ByteSink& TData::writeChecked(ByteSink& out) {
  // Always the kVersion layout, with every version-gated section that read() knows.
  out.i32(kVersion);
  out.f64(m_date_time);
  out.f64(m_date_time_i);
  out.i32(m_overload);
  out.i32(m_nb_cren);
  out.f64(m_ps);
  out.f64(m_vp);
  out.f64(m_in);
  out.f64(m_mpp);
  WriteArray(out, m_mppx);
  out.f64(m_coef_k);
  out.f64(m_rho);
  out.f64(m_et_rho);
  out.f64(m_et_mpp);
  out.f64(m_rs_check);
  out.f32(m_tx_vab);
  out.f32(m_tx_bat);
  out.f32(m_tx_temperature);
  out.f32(m_rx_bat);
  out.f32(m_rx_temperature);
  constexpr size_t kRawBytes = TRawSamples::kCount * sizeof(float);
  // Missing raw samples are written as zeros of the same size, so the following offsets do not
  // depend on them.
  if (const void* raw = tab_raw.storedBytes())
    out.bytes(raw, kRawBytes);
  else
    out.zeros(kRawBytes);

  WriteText(out, m_measure_file_name);                     // 1
  out.i32(m_in_regulated_tx);                              // 2
  out.f64(m_vab_max_tx);                                   // 3
  out.i16(m_el_array.get());                               // 4
  out.i32(m_cren_min);                                     // 5
  out.i32(m_cren_max);
  out.f64(m_cren_et_rho);                                  // 6
  out.f64(m_cren_et_mpp);
  out.i32(m_time);                                         // 7
  out.i32(m_vdly);
  out.i32(m_mdly);
  WriteArray(out, m_tm);                                   // 8
  out.u8(m_compute_filter);                                // 9
  out.i32(m_trig_synchro);                                 // 10
  out.i32(m_sampling);
  out.u8(m_vmn_request);                                   // 11
  out.u8(m_vab_request);
  out.u8(m_type_of_tx_regulation);
  out.u8(m_type_of_tx_rx);
  out.u8(m_gain_auto);
  out.u8(m_time_set);
  out.u8(m_time_mode);
  out.u8(m_type_of_switch);
  out.u8(m_start_synchro);
  out.i32(m_gmt_offset_x4);                                // 12
  out.u8(m_et_mpp_unit);                                   // 13
  WriteText(out, m_sequence_file_name);                    // 14
  out.i32(m_type_of_sequence);                             // 15
  out.i32(m_nb_channel);
  out.i32(m_trig_synchro_channel);                         // 16
  out.i32(m_nb_channel_max);
  out.i32(m_quadripole_measured);
  out.i32(m_first_quadripole_number);                      // 17
  out.i32(m_last_quadripole_number);
  out.i32(m_number_of_electrode);
  out.i32(m_first_electrode_number);
  out.i32(m_last_electrode_number);
  out.f64(m_spacing);                                      // 18
  out.i32(m_channel);                                      // 19
  out.i32(m_channel_i);
  out.u8(m_gapfiller);                                     // 20
  out.u8(m_input_range);
  out.u8(m_gain_index);
  out.f64(m_gain);                                         // 21
  out.f64(m_offset);
  for (const TElectrodeNode& node : m_quadripole.m_nodes) {  // 22
    out.f64(node.x);
    out.f64(node.y);
    out.f64(node.z);
    out.f64(node.m_depth);
    WriteSpec(out, node.m_spec);
  }
  out.f64(m_position.x);                                   // 23
  out.f64(m_position.y);
  out.f64(m_position.z);
  out.f64(m_position.m_orientation);
  WriteSpec(out, m_position.m_spec);
  out.f64(m_position.m_local_x);
  out.f64(m_position.m_local_y);
  out.u8(m_alarm);                                         // 24
  out.u8(m_type_of_remote);
  out.u8(m_shut_down_rs);
  out.u8(m_com0_on);
  out.u8(m_com1_on);
  out.u8(m_rs485_on);
  out.u8(m_wifi_on);
  out.u8(m_gps_on);
  out.u8(m_last_data_stored);
  out.u8(m_start_running);                                 // 25
  out.u8(m_ignore);
  out.f64(m_latitude);                                     // 26
  out.f64(m_longitude);
  out.i16(m_more_measure);                                 // 27
  out.i32(m_index_path_iab);                               // 28
  out.i32(m_index_path_vmn);
  out.i32(m_pps_occure);
  WriteText(out, m_extra_text_1);                          // 29
  WriteText(out, m_extra_text_2);
  WriteArray(out, m_point);                                // 30
  out.u8(m_misc_13);                                       // 31
  out.i32(m_nb_quadripole);                                // 33
  out.i32(m_nb_remote_quadripole);
  out.i32(m_nb_gapfiller);
  out.i32(m_nb_injection_min);
  out.i32(m_nb_skipped_quadripole);
  out.i32(m_nb_skipped_electrode);
  out.u32(m_misc_10);                                      // 34
  out.u8(m_misc_14);                                       // 35
  out.u32(m_misc_15);
  out.u32(m_misc_16);
  out.u8(m_misc_24);
  out.u8(m_misc_25);
  out.u8(m_misc_26);
  out.u32(m_misc_17);
  out.u32(m_misc_18);
  out.u32(m_misc_27);
  out.u32(m_misc_12);
  out.u32(m_misc_28);
  out.u32(m_misc_01);
  out.i16(m_vmn_serial);                                   // 36
  WriteArray(out, m_misc_11);                              // 37
  out.u8(m_misc_02);                                       // 38
  out.u8(m_misc_03);
  out.u8(m_misc_19);
  out.u8(m_misc_29);
  out.u8(m_misc_30);
  out.u32(m_misc_32);
  out.u8(m_misc_33);
  out.u8(m_misc_34);
  out.u8(m_misc_35);
  out.u8(m_misc_31);
  out.u32(m_misc_38);
  out.u32(m_misc_39);
  out.u32(m_misc_40);
  out.u8(m_misc_41);
  out.i16(m_misc_42);
  out.i16(m_misc_43);
  out.f32(m_misc_05);                                      // 40
  out.i16(m_misc_06);
  out.i16(m_misc_07);
  out.i16(m_misc_08);
  out.f32(m_misc_09);
  out.u8(static_cast<uint8_t>(m_misc_20));
  out.u8(static_cast<uint8_t>(m_misc_21));
  out.u8(m_misc_22);
  out.u8(m_misc_23);
  out.u8(m_misc_36);
  out.u8(m_misc_37);
  WriteArray(out, m_misc_04);                              // 41
  out.u32(m_misc_47);                                      // 42
  out.i32(m_vmn_file_number);                              // 43
  out.i32(m_iab_file_number);
  out.i16(m_iab_serial);
  out.f64(m_misc_44);                                      // 44
  out.f64(m_misc_45);
  out.u32(m_misc_46);
  out.u64(m_misc_48);
  out.u8(m_misc_49);                                       // 45
  // The count comes before the values, and read() bounds it against the remaining bytes.
  out.i32(static_cast<int32_t>(m_values.size()));          // 46
  for (const uint64_t value : m_values) out.u64(value);
  const WindowValues& set0 = m_windows[0];                 // 47, 48
  const WindowValues& set2 = m_windows[2];
  // The first 20 doubles of both sets come before element 20 of either, in the same order read()
  // takes them.
  out.bytes(set0.data(), 20 * sizeof(double));
  out.bytes(set2.data(), 20 * sizeof(double));
  out.f64(set0[20]);
  out.f64(set2[20]);
  out.u8(m_global_coordinates);                            // 49
  return out;
}

ByteSource& TData::read(ByteSource& in) {
  // The stored version is kept in the member, and every later gate tests it.
  version = in.i32();
  const int32_t v = version;
  m_date_time = in.f64();
  m_date_time_i = in.f64();
  m_overload = in.i32();
  m_nb_cren = in.i32();
  m_ps = in.f64();
  m_vp = in.f64();
  m_in = in.f64();
  m_mpp = in.f64();
  ReadArray(in, m_mppx);
  m_coef_k = in.f64();
  m_rho = in.f64();
  m_et_rho = in.f64();
  m_et_mpp = in.f64();
  m_rs_check = in.f64();
  m_tx_vab = in.f32();
  m_tx_bat = in.f32();
  m_tx_temperature = in.f32();
  m_rx_bat = in.f32();
  m_rx_temperature = in.f32();
  {
    constexpr size_t kRawBytes = TRawSamples::kCount * sizeof(float);
    uint8_t scratch[kRawBytes];
    // The raw samples are taken as a view of the stream, with scratch as backing storage.
    tab_raw.assignStored(in.view(scratch, kRawBytes));
  }

  m_measure_file_name = ReadText(in);                      // 1
  m_in_regulated_tx = in.i32();                            // 2
  // Before version 3 this field was a 32-bit integer, widened here to a double.
  m_vab_max_tx = v >= 3 ? in.f64() : static_cast<double>(in.i32());  // 3
  m_el_array.set(in.i16());                                // 4
  m_cren_min = in.i32();                                   // 5
  m_cren_max = in.i32();
  m_cren_et_rho = in.f64();                                // 6
  m_cren_et_mpp = in.f64();
  m_time = in.i32();                                       // 7
  m_vdly = in.i32();
  m_mdly = in.i32();
  ReadArray(in, m_tm);                                     // 8
  m_compute_filter = in.u8();                              // 9
  m_trig_synchro = in.i32();                               // 10
  m_sampling = in.i32();
  m_vmn_request = in.u8();                                 // 11
  m_vab_request = in.u8();
  m_type_of_tx_regulation = in.u8();
  m_type_of_tx_rx = in.u8();
  m_gain_auto = in.u8();
  m_time_set = in.u8();
  m_time_mode = in.u8();
  m_type_of_switch = in.u8();
  m_start_synchro = in.u8();
  m_gmt_offset_x4 = in.i32();                              // 12
  m_et_mpp_unit = in.u8();                                 // 13
  m_sequence_file_name = ReadText(in);                     // 14
  m_type_of_sequence = in.i32();                           // 15
  m_nb_channel = in.i32();
  m_trig_synchro_channel = in.i32();                       // 16
  m_nb_channel_max = in.i32();
  m_quadripole_measured = in.i32();
  m_first_quadripole_number = in.i32();                    // 17
  m_last_quadripole_number = in.i32();
  m_number_of_electrode = in.i32();
  m_first_electrode_number = in.i32();
  m_last_electrode_number = in.i32();
  m_spacing = in.f64();                                    // 18
  m_channel = in.i32();                                    // 19
  m_channel_i = in.i32();
  m_gapfiller = in.u8();                                   // 20
  m_input_range = in.u8();
  m_gain_index = in.u8();
  m_gain = in.f64();                                       // 21
  m_offset = in.f64();
  for (TElectrodeNode& node : m_quadripole.m_nodes) {      // 22
    node.x = in.f64();
    node.y = in.f64();
    node.z = in.f64();
    node.m_depth = in.f64();
    ReadSpec(in, node.m_spec, v);
  }
  m_position.x = in.f64();                                 // 23
  m_position.y = in.f64();
  m_position.z = in.f64();
  m_position.m_orientation = in.f64();
  ReadSpec(in, m_position.m_spec, v);
  m_position.m_local_x = in.f64();
  m_position.m_local_y = in.f64();
  m_alarm = in.u8();                                       // 24
  m_type_of_remote = in.u8();
  m_shut_down_rs = in.u8();
  m_com0_on = in.u8();
  m_com1_on = in.u8();
  m_rs485_on = in.u8();
  m_wifi_on = in.u8();
  m_gps_on = in.u8();
  m_last_data_stored = in.u8();
  m_start_running = in.u8();                               // 25
  m_ignore = in.u8();
  m_latitude = in.f64();                                   // 26
  m_longitude = in.f64();
  m_more_measure = in.i16();                               // 27
  m_index_path_iab = in.i32();                             // 28
  m_index_path_vmn = in.i32();
  m_pps_occure = in.i32();
  // Version 1 holds two 28-byte spans at this point, which are skipped; a version of 0 or below
  // has nothing here.
  if (v == 1) {                                            // 29
    in.skip(28);
    in.skip(28);
  } else if (v > 1) {
    m_extra_text_1 = ReadText(in);
    m_extra_text_2 = ReadText(in);
  }
  ReadArray(in, m_point);                                  // 30
  m_misc_13 = in.u8();                                     // 31
  // Versions 1 to 8 carry 48 bytes here that no member takes; writeChecked() has no section 32.
  if (v >= 1 && v <= 8) in.skip(48);                       // 32
  m_nb_quadripole = in.i32();                              // 33
  m_nb_remote_quadripole = in.i32();
  m_nb_gapfiller = in.i32();
  m_nb_injection_min = in.i32();
  m_nb_skipped_quadripole = in.i32();
  m_nb_skipped_electrode = in.i32();
  if (v >= 3) m_misc_10 = in.u32();                        // 34
  m_misc_14 = in.u8();                                     // 35
  m_misc_15 = in.u32();
  m_misc_16 = in.u32();
  m_misc_24 = in.u8();
  m_misc_25 = in.u8();
  m_misc_26 = in.u8();
  m_misc_17 = in.u32();
  m_misc_18 = in.u32();
  m_misc_27 = in.u32();
  m_misc_12 = in.u32();
  m_misc_28 = in.u32();
  m_misc_01 = in.u32();
  m_vmn_serial = in.i16();                                 // 36
  ReadArray(in, m_misc_11);                                // 37
  if (v >= 3) {                                            // 38
    m_misc_02 = in.u8();
    m_misc_03 = in.u8();
    m_misc_19 = in.u8();
    m_misc_29 = in.u8();
    m_misc_30 = in.u8();
    m_misc_32 = in.u32();
    m_misc_33 = in.u8();
    m_misc_34 = in.u8();
    m_misc_35 = in.u8();
    m_misc_31 = in.u8();
    m_misc_38 = in.u32();
    m_misc_39 = in.u32();
    m_misc_40 = in.u32();
    m_misc_41 = in.u8();
    m_misc_42 = in.i16();
    m_misc_43 = in.i16();
  }
  // Versions 3 to 5 carry 4 unused bytes here; writeChecked() has no section 39.
  if (v >= 3 && v <= 5) in.skip(4);                        // 39
  if (v >= 4) {                                            // 40
    m_misc_05 = in.f32();
    m_misc_06 = in.i16();
    m_misc_07 = in.i16();
    m_misc_08 = in.i16();
    m_misc_09 = in.f32();
    m_misc_20 = in.u8();
    m_misc_21 = in.u8();
    m_misc_22 = in.u8();
    m_misc_23 = in.u8();
    m_misc_36 = in.u8();
    m_misc_37 = in.u8();
  }
  if (v >= 6) ReadArray(in, m_misc_04);                    // 41
  if (v >= 7) m_misc_47 = in.u32();                        // 42
  if (v >= 8) {                                            // 43
    m_vmn_file_number = in.i32();
    m_iab_file_number = in.i32();
    m_iab_serial = in.i16();
  }
  if (v >= 10) {                                           // 44
    m_misc_44 = in.f64();
    m_misc_45 = in.f64();
    m_misc_46 = in.u32();
    m_misc_48 = in.u64();
  }
  if (v >= 11) {
    m_misc_49 = in.u8();                                   // 45
    const int32_t count = in.i32();                        // 46
    // The values are followed by window sets 0 and 2 (20 doubles each, 21 from version 12)
    // and, from version 13, one byte.
    const uint64_t tail = 40 * sizeof(double) + (v >= 12 ? 2 * sizeof(double) : 0) + (v >= 13 ? 1 : 0);
    const uint64_t room = in.remaining() > tail ? in.remaining() - tail : 0;
    // Rejecting the count here stops a damaged count from reading into the tail or past the end
    // before the loop runs.
    if (count < 0 || static_cast<uint64_t>(count) > room / 8)
      throw FormatError("value count " + std::to_string(count) + " larger than the data that remains");
    m_values.clear();
    // Values go into a set, so duplicates collapse and the order becomes sorted.
    for (int32_t i = 0; i < count; ++i) m_values.insert(in.u64());
    WindowValues set0{}, set2{};                           // 47
    in.bytes(set0.data(), 20 * sizeof(double));
    in.bytes(set2.data(), 20 * sizeof(double));
    if (v >= 12) {                                         // 48
      set0[20] = in.f64();
      set2[20] = in.f64();
    } else {
      // Before version 12, element 20 of both sets takes the stored voltage.
      set0[20] = set2[20] = m_vp;
    }
    m_windows[0] = set0;
    m_windows[2] = set2;
  } else {
    WindowValues set0{};
    // Before version 11 only set 0 is rebuilt, from m_mppx and the voltage; set 2 and m_values
    // keep their earlier contents.
    std::copy(m_mppx.begin(), m_mppx.end(), set0.begin());
    set0[20] = m_vp;
    m_windows[0] = set0;
  }
  if (v >= 13) {                                           // 49
    m_global_coordinates = in.u8();
  } else {
    const int16_t type = m_position.m_spec.m_geo_type.get();
    const bool placed = !(m_position.x == 0.0) || !(m_position.y == 0.0);  // a NaN counts as placed
    // Before version 13 the flag is derived: 1 for a position of geo type 2, or of geo type 4
    // whose x or y is nonzero; a type 4 position at 0, 0 gives 0.
    m_global_coordinates = (type == 4 && placed) || type == 2 ? 1 : 0;
  }
  return in;
}

// ---- walking over the stored form ----

namespace {

// The version-13 layout in the spans that lie between its variable parts (the four texts and
// the values), and where the fields the walk looks at lie in them. Each sum follows
// writeChecked() field by field.
constexpr size_t kSpecBytes = 4 + 2 + 4 + 4 + 4 + 1;
// Each node is x, y, z and depth, then its spec: 51 bytes.
constexpr size_t kNodeBytes = 4 * 8 + kSpecBytes;
// Within the fixed front (TData::kStoredFrontBytes).
constexpr size_t kVersionAt = 0, kDateTimeIAt = 12, kInAt = 44, kCoefKAt = 220;
// After the measure file name, up to the sequence file name.
constexpr size_t kSettingsBytes = 4 + 8 + 2 + 2 * 4 + 2 * 8 + 3 * 4 + 20 * 4 + 1 + 2 * 4 + 9 + 4 + 1;
// m_el_array follows the 4-byte regulation value and the 8-byte voltage limit.
constexpr size_t kElArrayAt = 12;
// After the sequence file name, up to the extra texts.
constexpr size_t kSetupBytes =
    10 * 4 + 8 + 2 * 4 + 3 + 2 * 8 + 4 * kNodeBytes + (4 * 8 + kSpecBytes + 2 * 8) + 9 + 2 + 2 * 8 + 2 + 3 * 4;
// The nodes start after ten 32-bit integers, the spacing, two channels, three bytes, gain and
// offset; the geo type sits after the four doubles and the 4-byte first spec field.
constexpr size_t kNodesAt = 75, kGeoTypeInNode = 4 * 8 + 4, kIndexPathIabAt = 375, kIndexPathVmnAt = 379;
// After the extra texts, up to and with the value count.
constexpr size_t kMiscBytes = 3 * 8 + 1 + 6 * 4 + 4 + 1 + 2 * 4 + 3 + 6 * 4 + 2 + 4 * 4 + (5 + 4 + 4 + 3 * 4 + 1 + 2 * 2) +
                              (4 + 3 * 2 + 4 + 6) + 8 + 4 + (2 * 4 + 2) + (2 * 8 + 4 + 8) + 1 + 4;
constexpr size_t kVmnSerialAt = 89, kVmnFileNumberAt = 169, kIabFileNumberAt = 173, kIabSerialAt = 177,
                 kValueCountAt = kMiscBytes - 4;
// After the values: window sets 0 and 2 and the coordinates byte.
constexpr size_t kTailBytes = 40 * 8 + 2 * 8 + 1;
// These asserts tie the offsets to the field sums, so a change to writeChecked() that moves them
// fails to compile.
static_assert(TData::kStoredFrontBytes == 3480 && kSettingsBytes == 153 && kSetupBytes == 387 && kMiscBytes == 212);

template <typename T>
T Load(const uint8_t* at) {
  T value;
  // memcpy reads the value from a position that may be unaligned, in host byte order.
  std::memcpy(&value, at, sizeof value);
  return value;
}

const uint8_t* View(ByteSource& in, uint8_t* scratch, size_t size) {
  // The walk takes its views in stream order and relies on each view consuming the bytes it
  // returns.
  return static_cast<const uint8_t*>(in.view(scratch, size));
}

// A text that read() takes whole and writeChecked() writes back: within its bound, no zero byte.
bool TextReadsBack(ByteSource& in) {
  const int32_t count = in.i32();
  if (count < 0 || static_cast<size_t>(count) > TData::kMaxTextBytes) return false;
  uint8_t scratch[TData::kMaxTextBytes];
  // A zero byte would end the text early in ReadText, and a rewrite would then store a shorter
  // count.
  return std::memchr(View(in, scratch, static_cast<size_t>(count)), 0, static_cast<size_t>(count)) == nullptr;
}

// Bitwise comparison treats a NaN as equal to itself and tells -0.0 apart from 0.0.
bool SameBits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

}  // namespace

TStoredWalk TData::walkStored(ByteSource& in) {
  TStoredWalk walk;
  uint8_t scratch[kStoredFrontBytes];
  const uint8_t* front = View(in, scratch, kStoredFrontBytes);
  // Only the current layout is walked, since every offset below follows writeChecked(); on this
  // and every later failure the walk returns what it holds so far, without setting readsBack.
  if (Load<int32_t>(front + kVersionAt) != kVersion) return walk;
  walk.dateTimeI = Load<double>(front + kDateTimeIAt);
  const double coefK = Load<double>(front + kCoefKAt);
  const double current = Load<double>(front + kInAt);
  if (!TextReadsBack(in)) return walk;
  const int16_t array = Load<int16_t>(View(in, scratch, kSettingsBytes) + kElArrayAt);
  Disposition disposition;
  disposition.set(array);
  // A stored array code that Disposition does not keep unchanged would be written back
  // differently.
  if (disposition.get() != array) return walk;
  if (!TextReadsBack(in)) return walk;
  const uint8_t* setup = View(in, scratch, kSetupBytes);
  // Only a stored factor that compares equal to zero is recomputed; a nonzero stored factor is
  // accepted as it is.
  if (coefK == 0.0) {
    // The set's reader computes a coef_k of 0 again; computeCoefK() needs only these fields.
    TData record;
    // A fresh record receives the current, array code and node positions and geo types, the fields
    // computeCoefK() reads here.
    record.m_in = current;
    record.m_el_array = disposition;
    for (size_t k = 0; k < record.m_quadripole.m_nodes.size(); ++k) {
      TElectrodeNode& node = record.m_quadripole.m_nodes[k];
      const uint8_t* at = setup + kNodesAt + k * kNodeBytes;
      node.x = Load<double>(at);
      node.y = Load<double>(at + 8);
      node.z = Load<double>(at + 16);
      node.m_spec.m_geo_type = TGeoType::fromStored(Load<int16_t>(at + kGeoTypeInNode));
    }
    // A recomputed factor that differs in any bit, including -0.0 against 0.0, rejects the record.
    if (!SameBits(record.computeCoefK(), coefK)) return walk;
  }
  // The index paths are filled before the remaining checks, so a later failure still returns them.
  walk.indexPathIab = Load<int32_t>(setup + kIndexPathIabAt);
  walk.indexPathVmn = Load<int32_t>(setup + kIndexPathVmnAt);
  if (!TextReadsBack(in) || !TextReadsBack(in)) return walk;
  const uint8_t* misc = View(in, scratch, kMiscBytes);
  // True only when both serial numbers and both file numbers are zero.
  walk.serialsZero = Load<int16_t>(misc + kVmnSerialAt) == 0 && Load<int32_t>(misc + kVmnFileNumberAt) == 0 &&
                     Load<int32_t>(misc + kIabFileNumberAt) == 0 && Load<int16_t>(misc + kIabSerialAt) == 0;
  const int32_t count = Load<int32_t>(misc + kValueCountAt);
  // read() keeps the values in a set: sorted, each once.
  if (count < 0 || static_cast<uint64_t>(count) > in.remaining() / 8) return walk;
  uint64_t last = 0;
  for (int32_t i = 0; i < count; ++i) {
    const uint64_t value = in.u64();
    // Example: values 3 then 3, or 5 then 4, fail, because the set in read() would drop or reorder
    // them and the rewrite would differ.
    if (i > 0 && value <= last) return walk;
    last = value;
  }
  // The window sets and coordinates byte are skipped unchecked, and readsBack is set only after
  // every check has passed.
  in.skip(kTailBytes);
  walk.readsBack = true;
  return walk;
}
