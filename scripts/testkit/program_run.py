"""One run of a program binary as a user starts it: in a working directory of its own that holds data/ (so
that extension.txt is written there), with its output captured, and ended for sure when the test is done.
"""

import os
import shutil
import subprocess
import time

from testkit.programs import DATA_FILES
from testkit.x_session import end_with_this_test, stop_process


def copy_data(data_dir, directory, missing=()):
    """Copies the programs' data files from data_dir into directory/data (made here), leaving out the files in
    `missing`: the data/ a program finds in its working directory."""
    os.makedirs(os.path.join(directory, "data"), exist_ok=True)
    for file_name in DATA_FILES:
        if file_name not in missing:
            shutil.copyfile(os.path.join(data_dir, file_name), os.path.join(directory, "data", file_name))


def make_working_directory(parent, name, bin_dir, missing=(), extension_report_blocked=False):
    """A fresh directory with data/ copied from beside the programs, leaving out the files in `missing`.

    With extension_report_blocked, extension.txt exists as a directory, which no fopen can open for writing,
    whatever the user's rights."""
    directory = os.path.join(parent, name)
    shutil.rmtree(directory, ignore_errors=True)
    copy_data(os.path.join(bin_dir, "data"), directory, missing)
    if extension_report_blocked:
        os.makedirs(os.path.join(directory, "extension.txt"))
    return directory


class ProgramRun:
    def __init__(self, bin_dir, program, directory, environment, command=None):
        """Starts bin_dir/program, or `command` when one is given (a loader and the program, say)."""
        self.program = program
        self.directory = directory
        self.stdout_path = os.path.join(directory, "stdout.txt")
        self.stderr_path = os.path.join(directory, "stderr.txt")
        with open(self.stdout_path, "wb") as stdout, open(self.stderr_path, "wb") as stderr:
            # A session of its own, so that the message box helper SDL forks is ended with the program.
            self.process = subprocess.Popen(command or [os.path.join(bin_dir, program)], cwd=directory,
                                            env=environment, stdin=subprocess.DEVNULL, stdout=stdout,
                                            stderr=stderr, start_new_session=True, preexec_fn=end_with_this_test)
        self.started = time.monotonic()

    def running(self):
        return self.process.poll() is None

    def wait(self, timeout):
        """The exit status, or None when the program is still running after `timeout` seconds (it hangs)."""
        try:
            return self.process.wait(timeout=timeout)
        except subprocess.TimeoutExpired:
            return None

    def terminate(self):
        """SIGTERM, as a session end sends it."""
        if self.running():
            self.process.terminate()

    def stop(self):
        stop_process(self.process)

    def stderr_text(self):
        with open(self.stderr_path, "rb") as stream:
            return stream.read().decode("utf-8", "replace")

    def stdout_text(self):
        with open(self.stdout_path, "rb") as stream:
            return stream.read().decode("utf-8", "replace")

    def extension_report(self):
        """The contents of extension.txt, or None when there is no such file."""
        path = os.path.join(self.directory, "extension.txt")
        if not os.path.isfile(path):
            return None
        with open(path, "rb") as stream:
            return stream.read()
