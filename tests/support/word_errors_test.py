"""The word error rate that the speech tests and the bench share."""
import sys
import unittest
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))

from word_errors import (characters, corpus_character_error_rate,  # noqa: E402
                         corpus_word_error_rate, edits, word_error_rate, words)


class WordsTest(unittest.TestCase):
    def test_case_punctuation_and_quotes_are_not_words(self):
        cases = {
            "Go forward ten meters.": ["go", "forward", "ten", "meters"],
            "I don't know, 'she' said!": ["i", "don't", "know", "she", "said"],
            "dogs' tails' '": ["dogs", "tails"],
            "fifty-five, 55": ["fifty", "five", "55"],
            "Ça va? Très bien.": ["ça", "va", "très", "bien"],
            # Vowel signs and decomposed accents are marks inside their word:
            # counted as punctuation, each would cut its word in two.
            "مَرْحَبًا بِكُمْ": ["مَرْحَبًا", "بِكُمْ"],
            "Tre\u0300s bien": ["très", "bien"],
            "": [],
        }
        for text, expected in cases.items():
            with self.subTest(text=text):
                self.assertEqual(words(text), expected)


class ErrorRateTest(unittest.TestCase):
    def test_each_substitution_insertion_and_deletion_is_one_edit(self):
        reference = "go forward ten meters"
        cases = {
            "Go forward ten meters.": 0,
            "go forward then meters": 1,        # a substitution
            "go go forward ten meters": 1,      # an insertion
            "go ten meters": 1,                 # a deletion
            "meters ten forward go": 4,         # order counts
            "": 4,
        }
        for hypothesis, expected in cases.items():
            with self.subTest(hypothesis=hypothesis):
                self.assertEqual(edits(reference, hypothesis), (expected, 4))
                self.assertAlmostEqual(word_error_rate(reference, hypothesis), expected / 4)

    def test_an_empty_reference_counts_every_inserted_word(self):
        self.assertEqual(word_error_rate("", ""), 0)
        self.assertEqual(word_error_rate("", "hello there"), 2)

    def test_a_corpus_weighs_each_clip_by_its_words(self):
        pairs = [("one two three four five six seven eight nine", "one two three four five six "
                  "seven eight nine"), ("yes", "no")]
        # One edit in ten words, not the mean of 0 and 1.
        self.assertAlmostEqual(corpus_word_error_rate(pairs), 0.1)
        self.assertEqual(corpus_word_error_rate([]), 0)


class CharacterErrorRateTest(unittest.TestCase):
    def test_characters_leave_out_spaces_and_punctuation(self):
        cases = {
            "今天天气很好。": list("今天天气很好"),
            "暗くなるまで、 川沿いを歩きました！": list("暗くなるまで川沿いを歩きました"),
            "Go, on": list("goon"),
            "": [],
        }
        for text, expected in cases.items():
            with self.subTest(text=text):
                self.assertEqual(characters(text), expected)

    def test_each_character_is_one_unit(self):
        reference = "我们沿着河边走"  # seven characters
        cases = {
            "我们 沿着河边走。": 0,   # spaces and punctuation are free
            "我們沿着河边走": 1,       # a traditional character for a simplified one
            "我们沿河边走": 1,         # one left out
            "": 7,
        }
        for hypothesis, expected in cases.items():
            with self.subTest(hypothesis=hypothesis):
                self.assertEqual(edits(reference, hypothesis, characters), (expected, 7))
        self.assertAlmostEqual(corpus_character_error_rate(
            [(reference, "我們沿着河边走"), ("好", "好")]), 1 / 8)


if __name__ == "__main__":
    unittest.main()
