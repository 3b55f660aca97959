#include "ColorManagement.h"

#include <QByteArray>

#include <lcms2.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <list>
#include <mutex>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

// ---- the tables ----
//
// A matrix and curve profile maps stored values to sRGB as
//   linear = M * (curve_r(r), curve_g(g), curve_b(b))   (sRGB primaries, D65)
//   out    = sRGB encoding of linear, clipped to 0..1
// which is a sum of one 3-vector per channel: Contribution[c][v] is column c
// of M times curve_c(v). Those sums are kept in fixed point with kOne = 1.0,
// so a pixel costs three vector look-ups, two additions, a clip and three
// encoding look-ups. When M has no cross terms (a profile with sRGB's
// primaries and other curves) each channel maps on its own: one byte table
// per channel.

constexpr int kOneBits = 14;
constexpr int kOne = 1 << kOneBits;  // linear 1.0; steps of 1/16384 keep 8-bit output exact near black
// Cross terms this small move no 8-bit output by a third of a level, even
// where the sRGB curve is steepest (12.92 x 255 levels per unit near black).
constexpr double kNegligibleCrossTerm = 1e-4;

double SRgbEncode(double Linear) {
  if (Linear <= 0.0) return 0.0;
  if (Linear >= 1.0) return 1.0;
  return Linear <= 0.0031308 ? 12.92 * Linear : 1.055 * std::pow(Linear, 1.0 / 2.4) - 0.055;
}

uint8_t ToByte(double Unit) { return static_cast<uint8_t>(std::lround(std::clamp(Unit, 0.0, 1.0) * 255.0)); }

#if Q_BYTE_ORDER == Q_LITTLE_ENDIAN
constexpr cmsUInt32Number kArgbWordType = TYPE_BGRA_8;  // 0xAARRGGBB in memory: B, G, R, A
#else
constexpr cmsUInt32Number kArgbWordType = TYPE_ARGB_8;
#endif

// Each channel on its own: three byte tables.
class TPerChannelTransform final : public TColorTransform {
public:
  std::array<std::array<uint8_t, 256>, 3> Table{};

  void ConvertRgb(uint8_t* p, size_t Count) const override {
    for (size_t i = 0; i < Count; ++i, p += 3) {
      p[0] = Table[0][p[0]];
      p[1] = Table[1][p[1]];
      p[2] = Table[2][p[2]];
    }
  }
  void ConvertArgb(uint32_t* p, size_t Count) const override {
    for (size_t i = 0; i < Count; ++i) {
      const uint32_t v = p[i];
      p[i] = (v & 0xFF000000u) | uint32_t{Table[0][(v >> 16) & 0xFF]} << 16 | uint32_t{Table[1][(v >> 8) & 0xFF]} << 8 |
             Table[2][v & 0xFF];
    }
  }
};

// Matrix and curves in fixed point.
class TMatrixShaperTransform final : public TColorTransform {
public:
  // [channel][value] -> linear R, G, B contributions (the fourth is padding),
  // in units of 1/kOne; channel 0 also carries the constant term.
  alignas(16) int32_t Contribution[3][256][4] = {};
  // Linear 0..kOne -> sRGB byte.
  std::array<uint8_t, kOne + 1> Encode{};

  void ConvertRgb(uint8_t* p, size_t Count) const override {
    size_t i = 0;
#if defined(__SSE2__)
    // Two pixels a step: one pack and one clip serve both.
    for (; i + 2 <= Count; i += 2, p += 6) {
      const __m128i first = Sum(p[0], p[1], p[2]);
      const __m128i second = Sum(p[3], p[4], p[5]);
      const __m128i both = _mm_min_epi16(_mm_max_epi16(_mm_packs_epi32(first, second), _mm_setzero_si128()),
                                         _mm_set1_epi16(kOne));
      const uint64_t a = static_cast<uint64_t>(_mm_cvtsi128_si64(both));
      const uint64_t b = static_cast<uint64_t>(_mm_cvtsi128_si64(_mm_unpackhi_epi64(both, both)));
      p[0] = Encode[a & 0xFFFF];
      p[1] = Encode[(a >> 16) & 0xFFFF];
      p[2] = Encode[(a >> 32) & 0xFFFF];
      p[3] = Encode[b & 0xFFFF];
      p[4] = Encode[(b >> 16) & 0xFFFF];
      p[5] = Encode[(b >> 32) & 0xFFFF];
    }
#endif
    for (; i < Count; ++i, p += 3) Convert(p[0], p[1], p[2], p[0], p[1], p[2]);
  }
  void ConvertArgb(uint32_t* p, size_t Count) const override {
    for (size_t i = 0; i < Count; ++i) {
      const uint32_t v = p[i];
      uint8_t r, g, b;
      Convert((v >> 16) & 0xFF, (v >> 8) & 0xFF, v & 0xFF, r, g, b);
      p[i] = (v & 0xFF000000u) | uint32_t{r} << 16 | uint32_t{g} << 8 | b;
    }
  }

private:
#if defined(__SSE2__)
  __m128i Sum(unsigned r, unsigned g, unsigned b) const {
    return _mm_add_epi32(_mm_add_epi32(_mm_load_si128(reinterpret_cast<const __m128i*>(Contribution[0][r])),
                                       _mm_load_si128(reinterpret_cast<const __m128i*>(Contribution[1][g]))),
                         _mm_load_si128(reinterpret_cast<const __m128i*>(Contribution[2][b])));
  }
#endif
  void Convert(unsigned r, unsigned g, unsigned b, uint8_t& R, uint8_t& G, uint8_t& B) const {
#if defined(__SSE2__)
    // To 16 bits with saturation (beyond +-2.0 is clipped anyway), then clip
    // to 0..1.
    __m128i sum = Sum(r, g, b);
    sum = _mm_packs_epi32(sum, sum);
    sum = _mm_min_epi16(_mm_max_epi16(sum, _mm_setzero_si128()), _mm_set1_epi16(kOne));
    R = Encode[static_cast<unsigned>(_mm_extract_epi16(sum, 0))];
    G = Encode[static_cast<unsigned>(_mm_extract_epi16(sum, 1))];
    B = Encode[static_cast<unsigned>(_mm_extract_epi16(sum, 2))];
#else
    const int32_t* cr = Contribution[0][r];
    const int32_t* cg = Contribution[1][g];
    const int32_t* cb = Contribution[2][b];
    R = Encode[std::clamp(cr[0] + cg[0] + cb[0], 0, kOne)];
    G = Encode[std::clamp(cr[1] + cg[1] + cb[1], 0, kOne)];
    B = Encode[std::clamp(cr[2] + cg[2] + cb[2], 0, kOne)];
#endif
  }
};

struct ProfileClose {
  void operator()(void* p) const { cmsCloseProfile(p); }
};
struct TransformDelete {
  void operator()(void* t) const { cmsDeleteTransform(t); }
};
using ProfilePtr = std::unique_ptr<void, ProfileClose>;
using TransformPtr = std::unique_ptr<void, TransformDelete>;

// Any other RGB profile: lcms2's own 8-bit transforms (it optimises them into
// prelinearised interpolation tables when built).
class TGeneralTransform final : public TColorTransform {
public:
  TransformPtr Rgb;
  TransformPtr Argb;

  void ConvertRgb(uint8_t* p, size_t Count) const override {
    for (size_t done = 0; done < Count;) {
      // lcms2 counts pixels in 32 bits.
      const size_t n = std::min<size_t>(Count - done, 1u << 30);
      cmsDoTransform(Rgb.get(), p + 3 * done, p + 3 * done, static_cast<cmsUInt32Number>(n));
      done += n;
    }
  }
  void ConvertArgb(uint32_t* p, size_t Count) const override {
    for (size_t done = 0; done < Count;) {
      const size_t n = std::min<size_t>(Count - done, 1u << 30);
      cmsDoTransform(Argb.get(), p + done, p + done, static_cast<cmsUInt32Number>(n));
      done += n;
    }
  }
};

// sRGB's primaries and white point, with straight-line curves: the space in
// which a matrix profile's contributions add up.
ProfilePtr LinearSRgbProfile() {
  const cmsCIExyY white = {0.3127, 0.3290, 1.0};
  const cmsCIExyYTRIPLE primaries = {{0.6400, 0.3300, 1.0}, {0.3000, 0.6000, 1.0}, {0.1500, 0.0600, 1.0}};
  cmsToneCurve* linear = cmsBuildGamma(nullptr, 1.0);
  if (linear == nullptr) return {};
  cmsToneCurve* curves[3] = {linear, linear, linear};
  ProfilePtr profile(cmsCreateRGBProfile(&white, &primaries, curves));
  cmsFreeToneCurve(linear);
  return profile;
}

// The tables for a matrix and curve profile, or null when its transform
// turns out not to be a sum of per-channel parts (checked on sample colours)
// or when it is the identity (the profile is sRGB), in which case Identity is
// set.
std::shared_ptr<const TColorTransform> MatrixShaperTables(void* Profile, bool& Identity) {
  Identity = false;
  ProfilePtr linear = LinearSRgbProfile();
  if (!linear) return nullptr;
  // Floating point matrix and curve transforms are unbounded in lcms2: colours
  // outside sRGB come out below 0 or above 1, and are clipped only at the end.
  TransformPtr toLinear(cmsCreateTransform(Profile, TYPE_RGB_DBL, linear.get(), TYPE_RGB_DBL, INTENT_PERCEPTUAL,
                                           cmsFLAGS_NOCACHE | cmsFLAGS_NOOPTIMIZE));
  if (!toLinear) return nullptr;
  auto eval = [&](double r, double g, double b) {
    const double in[3] = {r, g, b};
    std::array<double, 3> out{};
    cmsDoTransform(toLinear.get(), in, out.data(), 1);
    return out;
  };
  const std::array<double, 3> black = eval(0, 0, 0);
  double column[3][256][3];
  double cross = std::max({std::abs(black[0]), std::abs(black[1]), std::abs(black[2])});
  for (int c = 0; c < 3; ++c) {
    for (int v = 0; v < 256; ++v) {
      double in[3] = {0, 0, 0};
      in[c] = v / 255.0;
      const std::array<double, 3> out = eval(in[0], in[1], in[2]);
      for (int k = 0; k < 3; ++k) {
        column[c][v][k] = out[k] - black[k];
        if (k != c) cross = std::max(cross, std::abs(column[c][v][k]));
      }
    }
  }
  // The sum of the parts must give what lcms2 gives for whole colours.
  for (int r = 0; r < 256; r += 51)
    for (int g = 0; g < 256; g += 51)
      for (int b = 0; b < 256; b += 51) {
        const std::array<double, 3> whole = eval(r / 255.0, g / 255.0, b / 255.0);
        for (int k = 0; k < 3; ++k)
          if (std::abs(whole[k] - (black[k] + column[0][r][k] + column[1][g][k] + column[2][b][k])) > 1e-5)
            return nullptr;
      }

  if (cross < kNegligibleCrossTerm) {
    auto tables = std::make_shared<TPerChannelTransform>();
    bool identity = true;
    for (int c = 0; c < 3; ++c)
      for (int v = 0; v < 256; ++v) {
        tables->Table[c][v] = ToByte(SRgbEncode(column[c][v][c]));
        identity = identity && tables->Table[c][v] == v;
      }
    Identity = identity;
    if (identity) return nullptr;
    return tables;
  }
  auto tables = std::make_shared<TMatrixShaperTransform>();
  for (int c = 0; c < 3; ++c)
    for (int v = 0; v < 256; ++v)
      for (int k = 0; k < 3; ++k) {
        double value = column[c][v][k] + (c == 0 ? black[k] : 0.0);
        // Far beyond what 16 bits hold after the sum; clipped to 0..1 anyway.
        value = std::clamp(value, -4.0, 4.0);
        tables->Contribution[c][v][k] = static_cast<int32_t>(std::lround(value * kOne));
      }
  for (int i = 0; i <= kOne; ++i) tables->Encode[static_cast<size_t>(i)] = ToByte(SRgbEncode(double(i) / kOne));
  return tables;
}

// Readable is cleared for a profile lcms2 cannot read or use.
std::shared_ptr<const TColorTransform> BuildTransform(const uint8_t* Bytes, size_t Size, bool& Readable) {
  Readable = false;
  if (Size > UINT32_MAX) return nullptr;
  ProfilePtr profile(cmsOpenProfileFromMem(Bytes, static_cast<cmsUInt32Number>(Size)));
  if (!profile || cmsGetColorSpace(profile.get()) != cmsSigRgbData) return nullptr;
  if (cmsIsMatrixShaper(profile.get())) {
    bool identity = false;
    auto tables = MatrixShaperTables(profile.get(), identity);
    Readable = tables || identity;
    if (Readable) return tables;
  }
  ProfilePtr srgb(cmsCreate_sRGBProfile());
  if (!srgb) return nullptr;
  auto general = std::make_shared<TGeneralTransform>();
  general->Rgb.reset(
      cmsCreateTransform(profile.get(), TYPE_RGB_8, srgb.get(), TYPE_RGB_8, INTENT_PERCEPTUAL, cmsFLAGS_NOCACHE));
  general->Argb.reset(cmsCreateTransform(profile.get(), kArgbWordType, srgb.get(), kArgbWordType, INTENT_PERCEPTUAL,
                                         cmsFLAGS_NOCACHE | cmsFLAGS_COPY_ALPHA));
  if (!general->Rgb || !general->Argb) return nullptr;
  Readable = true;
  return general;
}

// The last few profiles seen, newest first. A viewer meets few distinct
// profiles (sRGB, Display P3, Adobe RGB, a camera's own), and building one
// costs about a millisecond, so a handful of entries is plenty.
constexpr size_t kCachedProfiles = 8;

struct CacheEntry {
  std::vector<uint8_t> Profile;
  std::shared_ptr<const TColorTransform> Transform;  // null: nothing to convert
  bool Readable;                                      // lcms2 could use the profile
};

std::mutex gCacheLock;
std::list<CacheEntry> gCache;

bool IsArgbWordFormat(QImage::Format Format) {
  return Format == QImage::Format_RGB32 || Format == QImage::Format_ARGB32;
}

// The cached transform of a profile, built on first sight.
std::shared_ptr<const TColorTransform> LookUp(const uint8_t* Profile, size_t Size, bool& Readable) {
  Readable = false;
  if (Profile == nullptr || Size == 0) return nullptr;
  {
    std::lock_guard<std::mutex> lock(gCacheLock);
    for (auto it = gCache.begin(); it != gCache.end(); ++it) {
      if (it->Profile.size() == Size && std::memcmp(it->Profile.data(), Profile, Size) == 0) {
        gCache.splice(gCache.begin(), gCache, it);
        Readable = it->Readable;
        return it->Transform;
      }
    }
  }
  // Built outside the lock: two threads meeting a new profile at once both
  // build it, and the second entry is simply older.
  CacheEntry entry{std::vector<uint8_t>(Profile, Profile + Size), nullptr, false};
  entry.Transform = BuildTransform(Profile, Size, entry.Readable);
  std::shared_ptr<const TColorTransform> transform = entry.Transform;
  Readable = entry.Readable;
  std::lock_guard<std::mutex> lock(gCacheLock);
  gCache.push_front(std::move(entry));
  if (gCache.size() > kCachedProfiles) gCache.pop_back();
  return transform;
}

}  // namespace

std::shared_ptr<const TColorTransform> ColorTransformToSRgb(const uint8_t* Profile, size_t Size) {
  bool readable = false;
  return LookUp(Profile, Size, readable);
}

std::shared_ptr<const TColorTransform> ColorTransformToSRgb(const QColorSpace& Space) {
  const QByteArray icc = Space.iccProfile();
  return ColorTransformToSRgb(reinterpret_cast<const uint8_t*>(icc.constData()), static_cast<size_t>(icc.size()));
}

QColorSpace ColorSpaceFromIcc(const uint8_t* Profile, size_t Size) {
  if (Profile == nullptr || Size == 0 || Size > static_cast<size_t>(INT32_MAX)) return {};
  return QColorSpace::fromIccProfile(
      QByteArray::fromRawData(reinterpret_cast<const char*>(Profile), static_cast<qsizetype>(Size)));
}

void ConvertToSRgb(QImage& Image, const TColorTransform* Transform) {
  const QImage::Format format = Image.format();
  if (format == QImage::Format_Grayscale8 || format == QImage::Format_Grayscale16) return;
  if (Transform != nullptr) {
    if (IsArgbWordFormat(format) || format == QImage::Format_RGB888) {
      for (int y = 0; y < Image.height(); ++y) {
        uchar* row = Image.scanLine(y);
        if (format == QImage::Format_RGB888) {
          Transform->ConvertRgb(row, static_cast<size_t>(Image.width()));
        } else {
          Transform->ConvertArgb(reinterpret_cast<uint32_t*>(row), static_cast<size_t>(Image.width()));
        }
      }
    } else if (format == QImage::Format_Indexed8) {
      QList<QRgb> table = Image.colorTable();
      Transform->ConvertArgb(table.data(), static_cast<size_t>(table.size()));
      Image.setColorTable(table);
    } else {
      // Other layouts (16 bits a channel, premultiplied alpha) keep their
      // precision through Qt's conversion.
      Image.convertToColorSpace(QColorSpace::SRgb);
      return;
    }
  }
  Image.setColorSpace(QColorSpace::SRgb);
}

void ConvertToSRgb(QImage& Image) {
  const QColorSpace space = Image.colorSpace();
  if (!space.isValid() || space == QColorSpace(QColorSpace::SRgb)) return;
  if (Image.format() == QImage::Format_Grayscale8 || Image.format() == QImage::Format_Grayscale16) return;
  const QByteArray icc = space.iccProfile();
  bool readable = false;
  const auto transform =
      LookUp(reinterpret_cast<const uint8_t*>(icc.constData()), static_cast<size_t>(icc.size()), readable);
  if (!readable) {
    // A space Qt made itself, with no profile behind it, or one only Qt reads.
    Image.convertToColorSpace(QColorSpace::SRgb);
    return;
  }
  ConvertToSRgb(Image, transform.get());
}
