"""The word error rate that the speech tests and the bench share."""
import sys
import unittest
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))

from word_errors import corpus_word_error_rate, edits, matches, word_error_rate, words  # noqa: E402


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


class MatchesTest(unittest.TestCase):
    def test_each_reference_word_heard_in_its_place(self):
        reference = words("he was not an ill disposed young man")
        cases = [
            ("He was not an ill-disposed young man.", False, list(zip(range(8), range(8)))),
            ("he was an awfully disposed man", False, [(0, 0), (1, 1), (3, 2), (5, 4), (7, 5)]),
            # A word out of its place matches in one place only.
            ("young man he was not an ill disposed", False, [(i, i + 2) for i in range(6)]),
            ("", False, []),
        ]
        for hypothesis, open_end, expected in cases:
            with self.subTest(hypothesis=hypothesis):
                self.assertEqual(matches(reference, words(hypothesis), open_end), expected)

    def test_a_transcript_so_far_ends_at_the_first_place_it_fits(self):
        reading = words("go forward ten meters go forward ten meters")
        self.assertEqual(matches(reading, words("go forward"), open_end=True), [(0, 0), (1, 1)])
        self.assertEqual(matches(reading, words("go forward ten meters go"), open_end=True),
                         list(zip(range(5), range(5))))
        # It is read from the start: a first word missed is missed, not skipped.
        self.assertEqual(matches(reading, words("forward ten"), open_end=True), [(1, 0), (2, 1)])


if __name__ == "__main__":
    unittest.main()
