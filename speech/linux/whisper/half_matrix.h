// Weights kept as IEEE half precision, and their product with float rows.
// The decoder reads every weight once per token, so its time is the bytes
// it reads: half the bytes is nearly half the time. No Debian BLAS multiplies
// half-precision matrices on AVX2 (OpenBLAS 0.3.21 exports no sbgemv or
// sbgemm, and neither runs without AVX-512), so this one kernel is our own.
#pragma once

#include <cstdint>
#include <span>

namespace speech::whisper {

// A row-major [rows][cols] matrix of half-precision values (a view).
struct HalfMatrix {
  std::span<const std::uint16_t> values;
  int rows = 0;
  int cols = 0;

  [[nodiscard]] bool empty() const { return values.empty(); }
};

// Whether this processor has what the conversions and the product use
// (AVX2, FMA, F16C). Where it has not, nothing here may be called: the
// weights stay float32.
bool halfPrecisionSupported();

// out = in rounded to the nearest half (ties to even), the same length.
// False when a value lies beyond half's range (65504) or is not finite:
// out is then unusable and the float32 values must be kept.
bool toHalf(std::span<const float> in, std::span<std::uint16_t> out);

// out[cols] = row `row` of m as floats.
void halfRow(const HalfMatrix& m, int row, std::span<float> out);

// out[rows][m.rows] = x[rows][m.cols] * mᵀ, every product accumulated in
// float32. m's rows are split across the OpenMP team (setComputeThreads),
// each block of them read once for all of x's rows.
void halfProduct(std::span<const float> x, int rows, const HalfMatrix& m, std::span<float> out);

// Scaled dot-product attention, unmasked, of query [queries][width] over
// keys and values [frames][width] in half precision, heads splitting the
// width evenly: out [queries][width]. The frames are split across the
// OpenMP team, each key and value row read once for every head.
void halfAttention(std::span<const float> query, int queries, const HalfMatrix& keys,
                   const HalfMatrix& values, int heads, std::span<float> out);

}  // namespace speech::whisper
