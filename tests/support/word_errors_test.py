"""The word error rate that the speech tests and the bench share."""
import sys
import unittest
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))

from word_errors import corpus_word_error_rate, edits, word_error_rate, words  # noqa: E402


class WordsTest(unittest.TestCase):
    def test_case_punctuation_and_quotes_are_not_words(self):
        cases = {
            "Go forward ten meters.": ["go", "forward", "ten", "meters"],
            "I don't know, 'she' said!": ["i", "don't", "know", "she", "said"],
            "dogs' tails' '": ["dogs", "tails"],
            "fifty-five, 55": ["fifty", "five", "55"],
            "Ça va? Très bien.": ["ça", "va", "très", "bien"],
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


if __name__ == "__main__":
    unittest.main()
