#pragma once
// TData: one reading of one quadripole, as the Kestrix measurement files hold it. The measured
// values (Sp, Vp, In, chargeability and its 20 windows, apparent resistivity, geometric factor
// and their deviations), the acquisition settings, the electrodes A, B, M, N with their
// coordinates, the position point of the reading, the file names and numbers that tie the record
// to its data files, and many instrument fields that are only carried from file to file.
//
// TData is a plain value: its fields are public and keep the names of the file layout; the
// getters and setters below are the ones the rest of the program uses, and the ones with rules
// (getEtMpp, the window setters, the electrode getters) say so. Copies are exact and deep.
//
// Units: dates are calendar date-times (days since 1899-12-30); m_vp, m_ps in mV; m_in in mA;
// m_rho in Ohm.m; chargeabilities in mV/V; times in ms; coordinates in metres unless the position
// point's geo type says degrees.
//
// Geo type codes (TGeoType) as the geometry reads them:
//   code  of an electrode node                         of the position point
//   1     local: relative to the position point,       as stored
//         rotated by its orientation
//   2     x, y global as stored; z 0 takes the point's z  as stored
//   3     remote: global coordinates +infinity, no K term  -
//   4     as stored                                    x latitude, y longitude (degrees), turned
//                                                      into UTM/UPS easting and northing
//   8     as stored                                    no usable geometry: computeRho keeps m_rho,
//                                                      updateRho marks the record ignored
//   other as stored                                    as stored
//
// Errors: see LibraryError.h. Electrode ids are 0 = A, 1 = B, 2 = M, 3 = N; an id of 4 or more
// throws LibraryError "TQuadripole::getElectrodeName index : <id> not valid".

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "LargePages.h"
#include "LibraryTypes.h"

class ByteSource;
class ByteSink;

struct TNodeSpec {
  int32_t m_node_unused = 0;
  TGeoType m_geo_type;        // 1
  int32_t m_utm_grid_char = 0;  // UTM grid letter
  int32_t m_utm_grid_num = 0;   // UTM grid number
  int32_t m_num_elect = 0;      // electrode number
  uint8_t m_spec_byte = 0;
  bool operator==(const TNodeSpec&) const = default;
};

struct TPositionPoint {
  double x = 0, y = 0, z = 0;
  double m_orientation = 90.0;  // degrees; 90 leaves local coordinates unrotated
  TNodeSpec m_spec;
  double m_local_x = 0, m_local_y = 0;  // the point's place in the local frame
  bool operator==(const TPositionPoint&) const = default;
};

struct TElectrodeNode {
  double x = 0, y = 0, z = 0, m_depth = 0;
  TNodeSpec m_spec;

  // Global coordinates relative to the position point; with convert 0 the stored ones. Throws
  // GeographicLib::GeographicErr when the point is in degrees and its latitude is invalid.
  double getGlobalX(const TPositionPoint& point, uint8_t convert) const;
  double getGlobalY(const TPositionPoint& point, uint8_t convert) const;
  double getGlobalZ(const TPositionPoint& point, uint8_t convert) const;
  bool operator==(const TElectrodeNode&) const = default;

 private:
  void global(const TPositionPoint& point, double& gx, double& gy, double& gz) const;
};

// The 800 raw samples of a record. Most records carry none (every value 0); their samples take
// no memory, so a set of many records costs about a third of what it would with the samples
// inline. Reads give 0 for a sample never set; equality compares the values.
class TRawSamples {
 public:
  static constexpr size_t kCount = 800;
  TRawSamples() = default;
  TRawSamples(const TRawSamples& other)
      : m_values(other.m_values ? std::make_unique<std::array<float, kCount>>(*other.m_values) : nullptr) {}
  TRawSamples(TRawSamples&&) noexcept = default;
  TRawSamples& operator=(const TRawSamples& other) {
    if (this != &other) m_values = other.m_values ? std::make_unique<std::array<float, kCount>>(*other.m_values) : nullptr;
    return *this;
  }
  TRawSamples& operator=(TRawSamples&&) noexcept = default;

  static constexpr size_t size() { return kCount; }
  // Sample i (0..799); i past the end throws IndexError "invalid array<T, N> subscript".
  float get(size_t i) const;
  void set(size_t i, float value);
  // All 800 values, in order, from or into an array of floats.
  void copyTo(float* out) const;
  void assign(const float* values);
  // The 800 values as stored (little-endian floats, 3200 bytes): null when every one is 0.
  const void* storedBytes() const { return m_values ? m_values->data() : nullptr; }
  // From 3200 stored bytes, as assign().
  void assignStored(const void* bytes);
  bool isZero() const;
  bool operator==(const TRawSamples& other) const;

 private:
  std::unique_ptr<std::array<float, kCount>> m_values;  // null: all zero
};

struct TQuadripole {
  std::array<TElectrodeNode, 4> m_nodes;  // A, B, M, N

  // id when it is below 4; else throws LibraryError.
  static unsigned getElectrodeName(unsigned id);
  void setGeoType(unsigned id, TGeoType geoType) { m_nodes[getElectrodeName(id)].m_spec.m_geo_type = geoType; }
  bool operator==(const TQuadripole&) const = default;
};

// What TData::walkStored tells of one stored record.
struct TStoredWalk {
  // read() gives a record that writeChecked() writes back as the very bytes walked, with the
  // coef_k of 0 that a set's reader computes again (TMerovan::readBinx) taken into account, and
  // the set's other repairs, from its path table, left to the fields below.
  bool readsBack = false;
  double dateTimeI = 0;  // m_date_time_i
  int32_t indexPathIab = -1, indexPathVmn = -1;
  bool serialsZero = false;  // m_iab_serial, m_iab_file_number, m_vmn_serial, m_vmn_file_number all 0
};

class TData {
 public:
  static constexpr int32_t kVersion = 13;  // the version the writer stores
  static constexpr size_t kMaxTextBytes = 1024;  // the longest text a record can store
  // The stored form's fixed front, from the version word to the raw samples, stored in every
  // version: no stored record is shorter.
  static constexpr size_t kStoredFrontBytes = 4 + 2 * 8 + 2 * 4 + 4 * 8 + 20 * 8 + 5 * 8 + 5 * 4 + TRawSamples::kCount * 4;
  using WindowValues = std::array<double, 21>;

  TData() = default;
  TData(const TData&) = default;
  TData(TData&&) noexcept = default;
  TData& operator=(const TData&) = default;
  TData& operator=(TData&&) noexcept = default;
  ~TData() = default;
  // Every field equal (doubles by value).
  bool operator==(const TData&) const = default;

  // Plain accessors: each reads or writes one field, without checks.
  double getDateTime() const { return m_date_time; }
  int32_t getOverload() const { return m_overload; }
  int32_t getNbCren() const { return m_nb_cren; }
  double getPs() const { return m_ps; }
  double getVp() const { return m_vp; }
  double getIn() const { return m_in; }
  double getMpp() const { return m_mpp; }
  double getCoefK() const { return m_coef_k; }
  double getRho() const { return m_rho; }
  double getEtRho() const { return m_et_rho; }
  double getRsCheck() const { return m_rs_check; }
  float getTxVab() const { return m_tx_vab; }
  float getTxBat() const { return m_tx_bat; }
  float getRxBat() const { return m_rx_bat; }
  float getRxTemperature() const { return m_rx_temperature; }
  std::string getMeasureFileName() const { return m_measure_file_name; }
  Disposition getElArray() const { return m_el_array; }
  int32_t getTime() const { return m_time; }
  int32_t getMdly() const { return m_mdly; }
  uint8_t getTypeOfTxRx() const { return m_type_of_tx_rx; }
  int32_t getNbChannel() const { return m_nb_channel; }
  int32_t getChannel() const { return m_channel; }
  uint8_t getGapfiller() const { return m_gapfiller; }
  uint8_t getIgnore() const { return m_ignore; }
  double getLatitude() const { return m_latitude; }
  double getLongitude() const { return m_longitude; }
  int16_t getMoreMeasure() const { return m_more_measure; }
  int32_t getIndexPathIab() const { return m_index_path_iab; }
  int32_t getIndexPathVmn() const { return m_index_path_vmn; }
  int32_t getVmnFileNumber() const { return m_vmn_file_number; }
  int32_t getIabFileNumber() const { return m_iab_file_number; }

  void setDateTime(double v) { m_date_time = v; }
  void setOverload(int32_t v) { m_overload = v; }
  void setNbCren(int32_t v) { m_nb_cren = v; }
  void setPs(double v) { m_ps = v; }
  void setVp(double v) { m_vp = v; }
  void setIn(double v) { m_in = v; }
  void setMpp(double v) { m_mpp = v; }
  void setCoefK(double v) { m_coef_k = v; }
  void setRho(double v) { m_rho = v; }
  void setEtRho(double v) { m_et_rho = v; }
  void setEtMpp(double v) { m_et_mpp = v; }
  void setRsCheck(double v) { m_rs_check = v; }
  void setTxVab(float v) { m_tx_vab = v; }
  void setTxBat(float v) { m_tx_bat = v; }
  void setRxBat(float v) { m_rx_bat = v; }
  void setRxTemperature(float v) { m_rx_temperature = v; }
  void setMeasureFileName(const std::string& v) { m_measure_file_name = v; }
  void setElArray(Disposition v) { m_el_array = v; }
  void setTime(int32_t v) { m_time = v; }
  void setMdly(int32_t v) { m_mdly = v; }
  void setTypeOfTxRx(uint8_t v) { m_type_of_tx_rx = v; }
  void setNbChannel(int32_t v) { m_nb_channel = v; }
  void setTrigSynchroChannel(int32_t v) { m_trig_synchro_channel = v; }
  void setQuadripoleMeasured(int32_t v) { m_quadripole_measured = v; }
  void setChannel(int32_t v) { m_channel = v; }
  void setGapfiller(uint8_t v) { m_gapfiller = v; }
  void setIgnore(uint8_t v) { m_ignore = v; }
  void setLatitude(double v) { m_latitude = v; }
  void setLongitude(double v) { m_longitude = v; }
  void setMoreMeasure(int16_t v) { m_more_measure = v; }
  void setIndexPathIab(int32_t v) { m_index_path_iab = v; }
  void setIndexPathVmn(int32_t v) { m_index_path_vmn = v; }
  void setVmnFileNumber(int32_t v) { m_vmn_file_number = v; }
  void setIabFileNumber(int32_t v) { m_iab_file_number = v; }
  void setVmnSerial(int16_t v) { m_vmn_serial = v; }
  void setIabSerial(int16_t v) { m_iab_serial = v; }

  // 0 when m_mpp tolerance-equals 0, else m_et_mpp.
  double getEtMpp() const;
  // Window i (0..19) of m_mppx or m_tm; i above 19 throws IndexError
  // "invalid array<T, N> subscript".
  double getMppWindow(unsigned i) const;
  int32_t getTm(unsigned i) const;
  // i of 20 or more throws IndexError "<i>>=20" (for instance "20>=20"); the record is unchanged.
  void setMppWindow(unsigned i, double value);
  void setTm(unsigned i, int32_t value);
  // Value i of window set 0 := value and its value 20 := last. Set 0 is created first when
  // missing (values 0..19 zero, 20 = last), also when i then throws IndexError "<i>>=20".
  void setWindowValue(unsigned i, double value, double last);
  // The values of a window set (0 or 2); zeros when the set is missing (nothing is created).
  WindowValues getWindowValues(uint8_t key) const;
  void setPoint(double a, double b, double c) { m_point = {a, b, c}; }

  TElectrodeNode getNodeA() const { return m_quadripole.m_nodes[0]; }
  TElectrodeNode getNodeB() const { return m_quadripole.m_nodes[1]; }
  TElectrodeNode getNodeM() const { return m_quadripole.m_nodes[2]; }
  TElectrodeNode getNodeN() const { return m_quadripole.m_nodes[3]; }
  void setElectrodeXY(unsigned id, double x, double y);
  void setElectrodeXYZ(unsigned id, double x, double y, double z);
  void setElectrodeGeoType(unsigned id, TGeoType geoType);
  void setPositionGeoType(TGeoType geoType) { m_position.m_spec.m_geo_type = geoType; }

  // Electrode coordinates through the position point, converted when m_global_coordinates is
  // non-zero (TElectrodeNode::getGlobalX ...). May throw GeographicLib::GeographicErr.
  double getXA() const { return globalX(0); }
  double getXB() const { return globalX(1); }
  double getXM() const { return globalX(2); }
  double getXN() const { return globalX(3); }
  double getYA() const { return globalY(0); }
  double getYB() const { return globalY(1); }
  double getYM() const { return globalY(2); }
  double getYN() const { return globalY(3); }
  double getZA() const { return globalZ(0); }
  double getZB() const { return globalZ(1); }
  double getZM() const { return globalZ(2); }
  double getZN() const { return globalZ(3); }

  // Geometric factor K of the quadripole from the stored coordinates: 0 when two electrodes of a
  // pair coincide or |m_in| <= 0.0001; 1 when every pair is remote or the geometry cancels;
  // else 2 pi / G (4 pi / G for electrode array 14), G = 1/AM - 1/AN - 1/BM + 1/BN with remote
  // electrodes (geo type 3) adding no term. Never divides by zero.
  double computeCoefK() const;
  // Apparent resistivity: m_rho when the position point has geo type 8; 0 for an ignored record
  // or no current; else m_vp / m_in * K.
  double computeRho() const;
  // Geo type 8: marks the record ignored. Else, when not ignored, m_rho and m_coef_k recomputed.
  void updateRho();
  // A negative m_in is made positive, otherwise m_vp is negated; then updateRho.
  void reversePolarity();

  // Stores the record in the version-13 layout (whatever version holds; the field is not
  // changed). Throws FormatError, before anything is written, when a text is longer than 1024
  // bytes; a save file's write errors pass as FileError. Window sets 0 and 2 are created with
  // zeros when missing, as the layout stores both.
  ByteSink& write(ByteSink& out);
  // write() for a record that passed checkWritable() already.
  ByteSink& writeChecked(ByteSink& out);
  // Loads a record of any version (1 to 13; later versions read as 13) into a freshly
  // constructed record: the first field read becomes version and governs the rest. Throws
  // FormatError when the data ends inside the record or a count breaks its bounds (a text over
  // 1024 bytes, more values than bytes remain); the record is then partly filled and must be
  // dropped.
  ByteSource& read(ByteSource& in);
  // Walks over one stored record without reading it into a record, a few fields looked at: far
  // cheaper than read() and writeChecked(). readsBack is false for a record of another version
  // than kVersion, a text that holds a zero byte or breaks its bound, an array code that read()
  // replaces, values out of order or repeated, or a coef_k of 0 that computeCoefK() does not
  // give back; the walk then stops inside the record. Throws FormatError where the data ends.
  static TStoredWalk walkStored(ByteSource& in);

  // Checks what write() checks, without writing. Throws FormatError.
  void checkWritable() const;

  // Fields in the order of the system's record.
  int32_t version = kVersion;
  uint8_t m_input_range = 0;
  uint8_t m_gain_index = 0;
  double m_gain = 0;
  double m_offset = 0;
  int32_t m_channel = 0;    // receiver channel of the reading
  int32_t m_channel_i = 0;  // channel of the current record
  uint8_t m_gapfiller = 0;
  double m_date_time = 0;    // Vmn reading
  double m_date_time_i = 0;  // Iab reading
  int32_t m_overload = 0;
  int32_t m_nb_cren = 0;  // stacked cycles
  double m_ps = 0;
  double m_vp = 0;
  double m_in = 0;
  double m_mpp = 0;
  std::array<double, 20> m_mppx{};
  std::map<uint8_t, WindowValues> m_windows;  // keys 0 and 2
  double m_coef_k = 0;
  double m_rho = 0;
  double m_et_rho = 0;
  double m_et_mpp = 0;
  double m_rs_check = 0;
  float m_tx_vab = 0;
  float m_tx_bat = 0;
  float m_rx_bat = 0;
  float m_tx_temperature = 0;
  float m_rx_temperature = 0;
  TRawSamples tab_raw;  // raw samples
  std::string m_measure_file_name;
  int32_t m_in_regulated_tx = 0;
  double m_vab_max_tx = 0;
  Disposition m_el_array;
  int32_t m_cren_min = 0, m_cren_max = 0;
  double m_cren_et_rho = 0, m_cren_et_mpp = 0;
  int32_t m_nb_channel = 0;
  int16_t m_vmn_serial = 0;
  int16_t m_iab_serial = 0;
  uint32_t m_misc_01 = 0;
  uint8_t m_misc_02 = 0, m_misc_03 = 0;
  std::array<uint8_t, 8> m_misc_04{};
  float m_misc_05 = 0;
  int16_t m_misc_06 = 0, m_misc_07 = 0, m_misc_08 = 0;
  float m_misc_09 = 0;
  int32_t m_time = 0, m_vdly = 0, m_mdly = 0;  // ms
  std::array<int32_t, 20> m_tm{};                 // window widths, ms
  uint8_t m_compute_filter = 0;
  int32_t m_trig_synchro = 0;
  int32_t m_sampling = 0;
  uint8_t m_vmn_request = 0, m_vab_request = 0, m_type_of_tx_regulation = 0;
  uint8_t m_type_of_tx_rx = 2;
  uint8_t m_gain_auto = 0, m_time_set = 0, m_time_mode = 0, m_type_of_switch = 0, m_start_synchro = 0;
  int32_t m_gmt_offset_x4 = 0;
  uint8_t m_et_mpp_unit = 0;
  int32_t m_type_of_sequence = 0;
  std::string m_sequence_file_name;
  int32_t m_trig_synchro_channel = 0, m_nb_channel_max = 0, m_quadripole_measured = 0;
  int32_t m_nb_quadripole = 0, m_nb_remote_quadripole = 0, m_nb_gapfiller = 0, m_nb_injection_min = 0,
          m_nb_skipped_quadripole = 0, m_nb_skipped_electrode = 0;
  int32_t m_first_quadripole_number = 0, m_last_quadripole_number = 0, m_number_of_electrode = 0,
          m_first_electrode_number = 0, m_last_electrode_number = 0;
  uint32_t m_misc_10 = 0;
  double m_spacing = 0;
  std::array<uint32_t, 4> m_misc_11{};
  TQuadripole m_quadripole;
  TPositionPoint m_position;
  uint8_t m_global_coordinates = 0;  // 1: the electrode getters give global coordinates
  uint8_t m_alarm = 0, m_type_of_remote = 0, m_shut_down_rs = 0, m_com0_on = 0, m_com1_on = 0, m_rs485_on = 0,
          m_wifi_on = 0, m_gps_on = 0, m_last_data_stored = 0;
  uint32_t m_misc_12 = 0;
  uint8_t m_start_running = 0;
  uint8_t m_misc_13 = 0, m_misc_14 = 0;
  uint32_t m_misc_15 = 0, m_misc_16 = 0, m_misc_17 = 0, m_misc_18 = 0;
  uint8_t m_misc_19 = 0;
  int32_t m_misc_20 = 0;  // stored in one byte
  int32_t m_misc_21 = 4;  // stored in one byte
  uint8_t m_misc_22 = 0, m_misc_23 = 0, m_misc_24 = 0, m_misc_25 = 0, m_misc_26 = 0;
  uint32_t m_misc_27 = 0, m_misc_28 = 0;
  uint8_t m_misc_29 = 0, m_misc_30 = 0, m_misc_31 = 0;
  uint32_t m_misc_32 = 0;
  uint8_t m_misc_33 = 0, m_misc_34 = 0, m_misc_35 = 0, m_misc_36 = 0, m_misc_37 = 0;
  uint32_t m_misc_38 = 0, m_misc_39 = 0, m_misc_40 = 0;
  uint8_t m_misc_41 = 0;
  int16_t m_misc_42 = 0, m_misc_43 = 0;
  uint8_t m_ignore = 0;  // skipped on request when a set is saved
  double m_latitude = 0, m_longitude = 0;  // decimal degrees
  double m_misc_44 = 0, m_misc_45 = 0;
  int16_t m_more_measure = 0;
  int32_t m_index_path_iab = -1;  // index in the set's path table; -1 none
  int32_t m_index_path_vmn = -1;
  int32_t m_pps_occure = -1;
  std::string m_extra_text_2, m_extra_text_1;
  std::array<double, 3> m_point{};
  int32_t m_vmn_file_number = 0;
  int32_t m_iab_file_number = 0;
  uint32_t m_misc_46 = 0, m_misc_47 = 0;
  uint64_t m_misc_48 = ~uint64_t{0};
  std::set<uint64_t> m_values;
  uint8_t m_misc_49 = 0;

 private:
  double globalX(unsigned id) const { return m_quadripole.m_nodes[id].getGlobalX(m_position, m_global_coordinates); }
  double globalY(unsigned id) const { return m_quadripole.m_nodes[id].getGlobalY(m_position, m_global_coordinates); }
  double globalZ(unsigned id) const { return m_quadripole.m_nodes[id].getGlobalZ(m_position, m_global_coordinates); }
};

// A set's records: tens of thousands of records of some 4.6 KB each, read or copied in whole, in
// large pages (FillAllocator).
using TDataList = std::vector<TData, FillAllocator<TData>>;
