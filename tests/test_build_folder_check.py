"""The run script's check of a build folder made for a checkout at another place."""
import os
import shutil
import subprocess
import tempfile
import unittest

SCRIPT = os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), "scripts", "build_folder_check.sh")

# Checkout folders with names from several scripts: the paths cross into CMake's cache text.
NAMES = ["plain", "Mélodie à l'été", "混音 工程", "mix 🎧", "מיקס"]


def write_cache(build, made_in, made_for):
    os.makedirs(os.path.join(build, "CMakeFiles"), exist_ok=True)
    with open(os.path.join(build, "CMakeCache.txt"), "w", encoding="utf-8") as f:
        f.write("# This is the CMakeCache file.\n")
        f.write("CMAKE_BUILD_TYPE:STRING=Release\n")
        f.write("CMAKE_CACHEFILE_DIR:INTERNAL=%s\n" % made_in)
        f.write("CMAKE_HOME_DIRECTORY:INTERNAL=%s\n" % made_for)
    with open(os.path.join(build, "keep.txt"), "w") as f:
        f.write("built output\n")


def run_check(checkout, build):
    return subprocess.run(["bash", SCRIPT, checkout, build], capture_output=True, text=True, timeout=60)


class BuildFolderCheck(unittest.TestCase):
    def setUp(self):
        self.root = tempfile.mkdtemp()
        self.addCleanup(shutil.rmtree, self.root)

    def test_a_cache_made_elsewhere_is_removed_and_one_made_here_is_kept(self):
        for name in NAMES:
            with self.subTest(name=name):
                old = os.path.join(self.root, "old " + name)
                new = os.path.join(self.root, "new " + name)
                for checkout in (old, new):
                    os.makedirs(checkout)
                build = os.path.join(new, "build")
                cases = [
                    # (cache made in, made for, removed)
                    (os.path.join(old, "build"), old, True),  # copied: the old checkout is still there
                    (os.path.join(self.root, "gone", "build"), os.path.join(self.root, "gone"), True),  # moved
                    (build, old, True),  # same build folder, another source
                    (build, new, False),  # made here
                ]
                for made_in, made_for, removed in cases:
                    write_cache(build, made_in, made_for)
                    result = run_check(new, build)
                    self.assertEqual(result.returncode, 0, result.stderr)
                    self.assertEqual(os.path.exists(os.path.join(build, "CMakeCache.txt")), not removed)
                    self.assertEqual(os.path.exists(os.path.join(build, "CMakeFiles")), not removed)
                    self.assertTrue(os.path.exists(os.path.join(build, "keep.txt")), "only CMake's own files go")
                    if removed:
                        self.assertIn("was made for a checkout at another place (%s)" % made_for, result.stdout)
                    else:
                        self.assertEqual(result.stdout, "")
                shutil.rmtree(old)
                shutil.rmtree(new)

    def test_a_build_folder_without_a_cache_is_left_alone(self):
        build = os.path.join(self.root, "build")
        os.makedirs(build)
        result = run_check(self.root, build)
        self.assertEqual((result.returncode, result.stdout), (0, ""))
        self.assertEqual(os.listdir(build), [])


if __name__ == "__main__":
    unittest.main()
