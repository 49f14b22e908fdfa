#!/usr/bin/env python3
"""The code-literal check on small trees of its own: what it must find and
what it must leave alone."""
import os
import subprocess
import sys
import tempfile
import unittest

SCRIPT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "scripts", "code-literals")
CODES = """enum class OrderCode : uint16_t {
    kConnect = 1034,
    kStore = 1612,
    kRetrieve = 1512,
};
enum class ReplyCode : uint16_t {
    kConnect = 1043,
};
"""


def run(files):
    with tempfile.TemporaryDirectory() as root:
        for path, text in {"protocol/include/kqzllcodes.h": CODES, **files}.items():
            os.makedirs(os.path.dirname(os.path.join(root, path)), exist_ok=True)
            with open(os.path.join(root, path), "w") as f:
                f.write(text)
        r = subprocess.run([sys.executable, SCRIPT, "--root", root], capture_output=True, text=True)
        return r.returncode, r.stdout


class CodeLiterals(unittest.TestCase):
    def test_definitions_are_found(self):
        cases = {
            "a macro": "#define XX_REPLY_CONNECT 1043u\n",
            "a constant": "constexpr uint16_t kConnectCode = 1034;\n",
            "a list named for codes": "constexpr uint16_t kRetrieveCodes[] = {1512,\n 1034};\n",
            "a table keyed by code": "constexpr Part kParts[] = {{1512, 4}, {1612, 6}, {1034, 8}};\n",
            "a rule keyed by a number": "const REPLYCODERULE ReplyCodeTable[] = {\n Rule(Rep(RC::kConnect), 0, 0),\n"
            " AnyLibrary(1343, kFailed),\n};\n",
            "a rule's return code": "constexpr UTILREPLYRULE kRules[] = {L(kAnyOrder, 7013, kGood)};\n",
            "a rule's SQL code": "constexpr UTILREPLYRULE kRules[] = {S(kAnyOrder, -803, kGood)};\n",
            "what a rule translates to": "const REPLYCODERULE T[] = {Library(kEvery, LS_RC_NOT_RUN, 6266)};\n",
        }
        for what, text in cases.items():
            with self.subTest(what):
                rc, out = run({"LC/src/a.cpp": text})
                self.assertEqual(rc, 1, out)
                self.assertIn("LC/src/a.cpp:", out)

    def test_other_numbers_and_places_pass(self):
        cases = {
            "a number that is no code": {"LC/src/a.cpp": "#define XX_REPLY_ROOM 1044u\n"},
            "a code in a comment or text": {"LC/src/a.cpp": "// kConnectCode = 1034;\nconst char *kOrderText = \"1034\";\n"},
            "a name that says nothing of codes": {"LC/src/a.cpp": "constexpr size_t kPathMost = 1034;\n"},
            "two codes in an unnamed table": {"LC/src/a.cpp": "constexpr int kCommands[] = {1034, 1043};\n"},
            "a rule table by names and 0": {
                "FI/src/a.cpp": "const REPLYCODERULE ReplyCodeTable[] = {\n Library(kEvery, LS_RC_NOT_RUN, 0),\n"
                " AnyReply(Rep(RC::kUnknown), FM_RC_REPLY_WAIT_ENDED), // 9921 -> 6259\n};\n"
            },
            "protocol itself": {"protocol/src/a.cpp": "constexpr uint16_t kConnectCode = 1034;\n"},
            "a test": {"LC/tests/a.cpp": "constexpr uint16_t kConnectCode = 1034;\n"},
        }
        for what, files in cases.items():
            with self.subTest(what):
                rc, out = run(files)
                self.assertEqual(rc, 0, out)


if __name__ == "__main__":
    unittest.main()
