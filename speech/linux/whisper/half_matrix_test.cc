// The half-precision weights: the rounding of the conversion, the product
// against a double-precision one of the same values and against the float32
// product, linear()'s float32 path (what a processor without F16C runs)
// against its half path, and the attention over half keys and values.
#include "speech/linux/whisper/half_matrix.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "speech/linux/whisper/tensor_ops.h"
#include "speech/linux/whisper/test_model.h"

namespace speech::whisper {
namespace {

// Values of both signs and of several magnitudes, the same on every run.
std::vector<float> pattern(std::size_t count, unsigned seed) {
  std::vector<float> values(count);
  std::uint32_t state = seed * 2654435761U + 1U;
  for (float& value : values) {
    state = state * 1664525U + 1013904223U;
    const float unit = static_cast<float>(state >> 8U) / static_cast<float>(1U << 24U) - 0.5F;
    value = unit * static_cast<float>(1U << (state & 3U));
  }
  return values;
}

class HalfMatrixTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!halfPrecisionSupported()) {
      GTEST_SKIP() << "this processor lacks AVX2, FMA or F16C: the engine keeps float32";
    }
    setComputeThreads(kTestThreads);
  }
};

TEST_F(HalfMatrixTest, ConvertsToTheNearestHalfTiesToEven) {
  struct Case {
    float value;
    std::uint16_t half;
  };
  // Eleven values: the last three go through the conversion's scalar tail.
  const std::vector<Case> cases = {
      {1.0F, 0x3C00},
      {-2.0F, 0xC000},
      {65504.0F, 0x7BFF},                    // the largest half
      {1.0F + 0x1p-11F, 0x3C00},             // halfway, to the even neighbour below
      {1.0F + 3 * 0x1p-11F, 0x3C02},         // halfway, to the even neighbour above
      {1.0F + 0x1p-11F + 0x1p-20F, 0x3C01},  // just past halfway
      {0x1p-24F, 0x0001},                    // the smallest subnormal
      {0.0F, 0x0000},
      {-0.0F, 0x8000},
      {0.099975586F, 0x2E66},
      {-65504.0F, 0xFBFF},
  };
  std::vector<float> in;
  in.reserve(cases.size());
  for (const Case& c : cases) {
    in.push_back(c.value);
  }
  std::vector<std::uint16_t> out(in.size());
  ASSERT_TRUE(toHalf(in, out));
  for (std::size_t i = 0; i < cases.size(); ++i) {
    EXPECT_EQ(out[i], cases[i].half) << "value " << cases[i].value;
  }
}

TEST_F(HalfMatrixTest, AValueBeyondHalfsRangeIsReportedWhereverItLies) {
  const std::vector<float> outside = {65520.0F, -1e6F, std::numeric_limits<float>::infinity(),
                                      std::numeric_limits<float>::quiet_NaN()};
  for (const float bad : outside) {
    // Position 3 is in the vector loop, 9 in the scalar tail.
    for (const std::size_t at : {std::size_t{3}, std::size_t{9}}) {
      std::vector<float> in = pattern(11, 7);
      in[at] = bad;
      std::vector<std::uint16_t> out(in.size());
      EXPECT_FALSE(toHalf(in, out)) << bad << " at " << at;
    }
  }
}

struct Shape {
  int outputs;
  int inputs;
  int rows;  // rows of x
};

// Shapes around the kernel's steps: 8 inputs at a time, 4 outputs at a
// time, the team of two splitting the blocks of outputs unevenly.
const std::vector<Shape> kShapes = {
    {1, 1, 1},    {3, 7, 1},    {4, 8, 1},      {5, 9, 2},      {7, 15, 1},     {13, 37, 3},
    {64, 512, 1}, {66, 512, 4}, {1027, 384, 1}, {2049, 520, 1}, {512, 2048, 1}, {517, 100, 7},
};

std::string name(const Shape& shape) {
  return std::to_string(shape.rows) + "x" + std::to_string(shape.inputs) + " times " +
         std::to_string(shape.outputs) + "x" + std::to_string(shape.inputs) + "ᵀ";
}

TEST_F(HalfMatrixTest, TheProductIsTheDoublePrecisionOneOfTheSameHalves) {
  for (const Shape& shape : kShapes) {
    const std::vector<float> weight =
        pattern(static_cast<std::size_t>(shape.outputs) * shape.inputs, shape.outputs);
    const std::vector<float> x =
        pattern(static_cast<std::size_t>(shape.rows) * shape.inputs, shape.inputs);
    std::vector<std::uint16_t> halves(weight.size());
    ASSERT_TRUE(toHalf(weight, halves));
    const HalfMatrix m{halves, shape.outputs, shape.inputs};
    std::vector<float> out(static_cast<std::size_t>(shape.rows) * shape.outputs, -1.0F);
    halfProduct(x, shape.rows, m, out);

    std::vector<float> row(static_cast<std::size_t>(shape.inputs));
    for (int o = 0; o < shape.outputs; ++o) {
      halfRow(m, o, row);
      for (int r = 0; r < shape.rows; ++r) {
        double exact = 0.0;
        double magnitude = 0.0;
        for (int i = 0; i < shape.inputs; ++i) {
          const double term = static_cast<double>(row[i]) * x[r * shape.inputs + i];
          exact += term;
          magnitude += std::abs(term);
        }
        // float32 sums of `inputs` terms in another order.
        const double bound = 1e-6 * magnitude * std::sqrt(shape.inputs) + 1e-30;
        ASSERT_NEAR(out[r * shape.outputs + o], exact, bound)
            << name(shape) << ", output " << o << " of row " << r;
      }
    }
  }
}

TEST_F(HalfMatrixTest, HalfRowsHoldTheWeightsWithinHalfsPrecision) {
  const std::vector<float> weight = pattern(std::size_t{13} * 37, 3);
  std::vector<std::uint16_t> halves(weight.size());
  ASSERT_TRUE(toHalf(weight, halves));
  const HalfMatrix m{halves, 13, 37};
  std::vector<float> row(37);
  for (int o = 0; o < 13; ++o) {
    halfRow(m, o, row);
    for (int i = 0; i < 37; ++i) {
      const float original = weight[o * 37 + i];
      ASSERT_NEAR(row[i], original, std::abs(original) * 0x1p-11F + 0x1p-25F)
          << "row " << o << " column " << i;
    }
  }
}

// linear() reads the half copy when the layer has one and the float32
// weight when not, the bias added either way: the two agree within the
// weights' rounding to half.
TEST_F(HalfMatrixTest, LinearGivesTheFloat32PathsAnswerWithinHalfsRounding) {
  for (const Shape& shape : kShapes) {
    const std::vector<float> weight =
        pattern(static_cast<std::size_t>(shape.outputs) * shape.inputs, shape.outputs + 1U);
    const std::vector<float> bias = pattern(static_cast<std::size_t>(shape.outputs), 5);
    const std::vector<float> x =
        pattern(static_cast<std::size_t>(shape.rows) * shape.inputs, shape.rows);
    std::vector<std::uint16_t> halves(weight.size());
    ASSERT_TRUE(toHalf(weight, halves));
    Linear layer{weight, bias, shape.inputs, shape.outputs, {}};
    const std::size_t size = static_cast<std::size_t>(shape.rows) * shape.outputs;
    std::vector<float> fromFloat(size);
    linear(x, shape.rows, layer, fromFloat);
    layer.half = {halves, shape.outputs, shape.inputs};
    std::vector<float> fromHalf(size);
    linear(x, shape.rows, layer, fromHalf);

    for (int r = 0; r < shape.rows; ++r) {
      for (int o = 0; o < shape.outputs; ++o) {
        double magnitude = 0.0;
        for (int i = 0; i < shape.inputs; ++i) {
          magnitude += std::abs(weight[o * shape.inputs + i] * x[r * shape.inputs + i]);
        }
        const std::size_t at = static_cast<std::size_t>(r) * shape.outputs + o;
        ASSERT_NEAR(fromHalf[at], fromFloat[at], magnitude * 0x1p-11 + 1e-6 * std::abs(bias[o]))
            << name(shape) << ", output " << o << " of row " << r;
      }
    }
  }
}

// The cross-attention over half-precision keys and values against the
// float32 attention over the same values: head widths with and without a
// tail of fewer than 8 columns, frame counts the team splits unevenly, more
// than one query.
TEST_F(HalfMatrixTest, HalfAttentionIsTheFloat32AttentionOfTheSameHalves) {
  struct Case {
    int frames;
    int width;
    int heads;
    int queries;
  };
  const std::vector<Case> cases = {
      {1500, 512, 8, 1}, {1500, 384, 6, 2}, {37, 24, 3, 1}, {5, 12, 2, 3}, {1, 8, 1, 1}};
  for (const Case& c : cases) {
    const std::size_t size = static_cast<std::size_t>(c.frames) * c.width;
    std::vector<std::uint16_t> keyHalves(size);
    std::vector<std::uint16_t> valueHalves(size);
    ASSERT_TRUE(toHalf(pattern(size, 11), keyHalves));
    ASSERT_TRUE(toHalf(pattern(size, 12), valueHalves));
    const HalfMatrix keys{keyHalves, c.frames, c.width};
    const HalfMatrix values{valueHalves, c.frames, c.width};
    std::vector<float> keyFloats(size);
    std::vector<float> valueFloats(size);
    for (int frame = 0; frame < c.frames; ++frame) {
      const std::size_t at = static_cast<std::size_t>(frame) * c.width;
      halfRow(keys, frame, std::span(keyFloats).subspan(at, c.width));
      halfRow(values, frame, std::span(valueFloats).subspan(at, c.width));
    }
    const std::vector<float> query = pattern(static_cast<std::size_t>(c.queries) * c.width, 13);
    std::vector<float> expected(query.size());
    attention(query, c.queries, keyFloats, valueFloats, c.frames, c.width, c.heads, false,
              expected);
    std::vector<float> out(query.size(), -1.0F);
    halfAttention(query, c.queries, keys, values, c.heads, out);
    for (std::size_t i = 0; i < out.size(); ++i) {
      // A weighted mean of values of at most 4 in magnitude.
      ASSERT_NEAR(out[i], expected[i], 1e-5) << c.frames << " frames, " << c.heads << " heads of "
                                             << c.width / c.heads << ", column " << i;
    }
  }
}

}  // namespace
}  // namespace speech::whisper
