#include "speech/linux/whisper/half_matrix.h"

#include <cpuid.h>
#include <immintrin.h>
#include <omp.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <vector>

#include "speech/linux/whisper/tensor_ops.h"

// Every function that uses the intrinsics is compiled for AVX2, FMA and F16C
// by its own target attribute, not for the whole program, and is reached
// only after halfPrecisionSupported(): a processor without them keeps the
// float32 path instead of dying of an illegal instruction.

namespace speech::whisper {

namespace {

using Index = std::ptrdiff_t;

constexpr int kLanes = 8;
// Rows of the matrix taken together: one load of x serves four of them.
constexpr int kBlock = 4;
// How many rows ahead the product fetches: two blocks (8 KB of a
// 512-column matrix) took the logits of whisper-base from 4.8 to 1.9 ms on
// two cores.
constexpr int kAhead = 8;
// Half precision's largest finite value.
constexpr float kHalfMax = 65504.0F;

[[gnu::target("avx2,fma,f16c")]] float sumLanes(__m256 v) {
  __m128 sum = _mm_add_ps(_mm256_castps256_ps128(v), _mm256_extractf128_ps(v, 1));
  sum = _mm_add_ps(sum, _mm_movehl_ps(sum, sum));
  sum = _mm_add_ss(sum, _mm_movehdup_ps(sum));
  return _mm_cvtss_f32(sum);
}

[[gnu::target("avx2,fma,f16c")]] __m256 loadHalves(const std::uint16_t* values) {
  return _mm256_cvtph_ps(_mm_loadu_si128(reinterpret_cast<const __m128i*>(values)));
}

[[gnu::target("avx2,fma,f16c")]] float halfToFloat(std::uint16_t value) { return _cvtsh_ss(value); }

// One row of the matrix against x.
[[gnu::target("avx2,fma,f16c")]] float dotRow(const std::uint16_t* row, const float* x, int cols) {
  __m256 sum = _mm256_setzero_ps();
  int i = 0;
  for (; i + kLanes <= cols; i += kLanes) {
    sum = _mm256_fmadd_ps(loadHalves(row + i), _mm256_loadu_ps(x + i), sum);
  }
  float total = sumLanes(sum);
  for (; i < cols; ++i) {
    total += halfToFloat(row[i]) * x[i];
  }
  return total;
}

// Four consecutive rows of the matrix (from `rows`, cols apart) against x,
// into out[0..3], fetching the four rows from `ahead` meanwhile.
[[gnu::target("avx2,fma,f16c")]] void dotFourRows(const std::uint16_t* rows, int cols,
                                                  const std::uint16_t* ahead, const float* x,
                                                  float* out) {
  const std::uint16_t* r0 = rows;
  const std::uint16_t* r1 = r0 + cols;
  const std::uint16_t* r2 = r1 + cols;
  const std::uint16_t* r3 = r2 + cols;
  __m256 s0 = _mm256_setzero_ps();
  __m256 s1 = _mm256_setzero_ps();
  __m256 s2 = _mm256_setzero_ps();
  __m256 s3 = _mm256_setzero_ps();
  // The rows ahead are fetched while these are summed: four streams that
  // end together every 4 rows, where the processor's own prefetch lags.
  const auto* next = reinterpret_cast<const char*>(ahead);
  int i = 0;
  for (; i + kLanes <= cols; i += kLanes) {
    _mm_prefetch(next + static_cast<Index>(i) * kBlock * 2, _MM_HINT_T0);
    const __m256 v = _mm256_loadu_ps(x + i);
    s0 = _mm256_fmadd_ps(loadHalves(r0 + i), v, s0);
    s1 = _mm256_fmadd_ps(loadHalves(r1 + i), v, s1);
    s2 = _mm256_fmadd_ps(loadHalves(r2 + i), v, s2);
    s3 = _mm256_fmadd_ps(loadHalves(r3 + i), v, s3);
  }
  out[0] = sumLanes(s0);
  out[1] = sumLanes(s1);
  out[2] = sumLanes(s2);
  out[3] = sumLanes(s3);
  for (; i < cols; ++i) {
    out[0] += halfToFloat(r0[i]) * x[i];
    out[1] += halfToFloat(r1[i]) * x[i];
    out[2] += halfToFloat(r2[i]) * x[i];
    out[3] += halfToFloat(r3[i]) * x[i];
  }
}

// Rows first .. first + count of m (count at most kBlock) against every row
// of x: the block stays in the cache while x's rows pass.
void multiplyBlock(std::span<const float> x, int rows, const HalfMatrix& m, int first, int count,
                   std::span<float> out) {
  const std::uint16_t* block = m.values.data() + static_cast<Index>(first) * m.cols;
  // The last blocks fetch their own rows again rather than past the end.
  const std::uint16_t* ahead =
      first + kAhead + kBlock <= m.rows ? block + static_cast<Index>(kAhead) * m.cols : block;
  for (int row = 0; row < rows; ++row) {
    const float* input = x.data() + static_cast<Index>(row) * m.cols;
    float* result = out.data() + static_cast<Index>(row) * m.rows + first;
    if (count == kBlock) {
      dotFourRows(block, m.cols, ahead, input, result);
      continue;
    }
    for (int i = 0; i < count; ++i) {
      result[i] = dotRow(block + static_cast<Index>(i) * m.cols, input, m.cols);
    }
  }
}

// Eight floats to halves; returns inRange with the lanes cleared whose value
// is beyond half's range or NaN (an ordered comparison is false for NaN).
[[gnu::target("avx2,fma,f16c")]] __m256 convertEight(const float* from, std::uint16_t* to,
                                                     __m256 inRange) {
  const __m256 v = _mm256_loadu_ps(from);
  const __m256 magnitude = _mm256_andnot_ps(_mm256_set1_ps(-0.0F), v);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(to),
                   _mm256_cvtps_ph(v, _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC));
  return _mm256_and_ps(inRange, _mm256_cmp_ps(magnitude, _mm256_set1_ps(kHalfMax), _CMP_LE_OQ));
}

// The shape of one attention over half-precision keys and values.
struct Heads {
  int count;
  int width;  // of one head
  float scale;
};

// scores[h * frames + frame] = scale * (head h of query) · (head h of the
// key of frame), for every head.
[[gnu::target("avx2,fma,f16c")]] void scoreFrame(const float* query, const HalfMatrix& keys,
                                                 int frame, const Heads& heads, float* scores) {
  const std::uint16_t* key = keys.values.data() + static_cast<Index>(frame) * keys.cols;
  for (int h = 0; h < heads.count; ++h) {
    const Index column = static_cast<Index>(h) * heads.width;
    scores[static_cast<Index>(h) * keys.rows + frame] =
        heads.scale * dotRow(key + column, query + column, heads.width);
  }
}

// sum[h's columns] += weights[h * frames + frame] * (head h of the value of
// frame), for every head.
[[gnu::target("avx2,fma,f16c")]] void addFrame(const HalfMatrix& values, int frame,
                                               const Heads& heads, const float* weights,
                                               float* sum) {
  const std::uint16_t* value = values.values.data() + static_cast<Index>(frame) * values.cols;
  for (int h = 0; h < heads.count; ++h) {
    const float weight = weights[static_cast<Index>(h) * values.rows + frame];
    const __m256 w = _mm256_set1_ps(weight);
    const Index first = static_cast<Index>(h) * heads.width;
    Index i = first;
    for (; i + kLanes <= first + heads.width; i += kLanes) {
      _mm256_storeu_ps(sum + i,
                       _mm256_fmadd_ps(loadHalves(value + i), w, _mm256_loadu_ps(sum + i)));
    }
    for (; i < first + heads.width; ++i) {
      sum[i] += weight * halfToFloat(value[i]);
    }
  }
}

// One query row: the scores of every frame, each head's softmax, then each
// thread's share of the weighted values, summed into out.
void attendOne(const float* query, const HalfMatrix& keys, const HalfMatrix& values,
               const Heads& heads, float* out) {
  const int frames = keys.rows;
  const int width = keys.cols;
  std::vector<float> scores(static_cast<std::size_t>(heads.count) * frames);
  const int team = omp_get_max_threads();
  std::vector<float> sums(static_cast<std::size_t>(team) * width, 0.0F);
#pragma omp parallel num_threads(team)
  {
#pragma omp for schedule(static)
    for (int frame = 0; frame < frames; ++frame) {
      scoreFrame(query, keys, frame, heads, scores.data());
    }
#pragma omp for schedule(static)
    for (int h = 0; h < heads.count; ++h) {
      softmaxRows(std::span(scores).subspan(static_cast<std::size_t>(h) * frames, frames), frames);
    }
    float* sum = sums.data() + static_cast<Index>(omp_get_thread_num()) * width;
#pragma omp for schedule(static)
    for (int frame = 0; frame < frames; ++frame) {
      addFrame(values, frame, heads, scores.data(), sum);
    }
  }
  std::fill(out, out + width, 0.0F);
  for (int t = 0; t < team; ++t) {
    const float* sum = sums.data() + static_cast<Index>(t) * width;
    std::transform(out, out + width, sum, out, [](float a, float b) { return a + b; });
  }
}

}  // namespace

bool halfPrecisionSupported() {
  // F16C from CPUID itself: clang's __builtin_cpu_supports does not know it.
  unsigned eax = 0;
  unsigned ebx = 0;
  unsigned ecx = 0;
  unsigned edx = 0;
  const bool f16c = __get_cpuid(1, &eax, &ebx, &ecx, &edx) != 0 && (ecx & bit_F16C) != 0;
  return f16c && __builtin_cpu_supports("avx2") != 0 && __builtin_cpu_supports("fma") != 0;
}

[[gnu::target("avx2,fma,f16c")]] bool toHalf(std::span<const float> in,
                                             std::span<std::uint16_t> out) {
  __m256 inRange = _mm256_castsi256_ps(_mm256_set1_epi32(-1));
  std::size_t i = 0;
  for (; i + kLanes <= in.size(); i += kLanes) {
    inRange = convertEight(in.data() + i, out.data() + i, inRange);
  }
  // The last few go through a lane padded with zeros, which are in range.
  if (i < in.size()) {
    std::array<float, kLanes> tail{};
    std::array<std::uint16_t, kLanes> halves{};
    std::copy(in.begin() + static_cast<Index>(i), in.end(), tail.begin());
    inRange = convertEight(tail.data(), halves.data(), inRange);
    std::copy_n(halves.begin(), in.size() - i, out.begin() + static_cast<Index>(i));
  }
  return _mm256_movemask_ps(inRange) == 0xFF;
}

[[gnu::target("avx2,fma,f16c")]] void halfRow(const HalfMatrix& m, int row, std::span<float> out) {
  const std::uint16_t* values = m.values.data() + static_cast<Index>(row) * m.cols;
  int i = 0;
  for (; i + kLanes <= m.cols; i += kLanes) {
    _mm256_storeu_ps(out.data() + i, loadHalves(values + i));
  }
  for (; i < m.cols; ++i) {
    out[static_cast<std::size_t>(i)] = halfToFloat(values[i]);
  }
}

void halfProduct(std::span<const float> x, int rows, const HalfMatrix& m, std::span<float> out) {
  const int blocks = (m.rows + kBlock - 1) / kBlock;
#pragma omp parallel for schedule(static)
  for (int block = 0; block < blocks; ++block) {
    const int first = block * kBlock;
    multiplyBlock(x, rows, m, first, std::min(kBlock, m.rows - first), out);
  }
}

void halfAttention(std::span<const float> query, int queries, const HalfMatrix& keys,
                   const HalfMatrix& values, int heads, std::span<float> out) {
  const int headWidth = keys.cols / heads;
  const Heads shape{heads, headWidth, 1.0F / std::sqrt(static_cast<float>(headWidth))};
  for (int q = 0; q < queries; ++q) {
    const Index row = static_cast<Index>(q) * keys.cols;
    attendOne(query.data() + row, keys, values, shape, out.data() + row);
  }
}

}  // namespace speech::whisper
