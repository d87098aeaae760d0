#!/usr/bin/python3
# A drive that stops answering, for trying the service against one: a FUSE
# file system that shows the files of a backing folder read-only, whose
# read() of any file waits, without end, while the file named by `flag`
# exists (listing and metadata still answer, as on a network share whose
# server has gone quiet). Needs Debian's python3-fuse and /dev/fuse.
#
#   stalling_drive.py MOUNTPOINT -f -o backing=FOLDER,flag=FILE,direct_io
#
# With direct_io every read reaches this process, never the page cache.
import errno
import os
import time

import fuse

fuse.fuse_python_api = (0, 2)


class StallingDrive(fuse.Fuse):
    def __init__(self, *args, **kwargs):
        super().__init__(*args, **kwargs)
        self.backing = "."
        self.flag = "/nonexistent"

    def _real(self, path):
        return os.path.join(self.backing, path.lstrip("/"))

    def getattr(self, path):
        try:
            return os.lstat(self._real(path))
        except OSError as e:
            return -e.errno

    def readdir(self, path, offset):
        for name in [".", ".."] + os.listdir(self._real(path)):
            yield fuse.Direntry(name)

    def open(self, path, flags):
        if flags & os.O_ACCMODE != os.O_RDONLY:
            return -errno.EACCES
        return 0 if os.path.exists(self._real(path)) else -errno.ENOENT

    def read(self, path, size, offset):
        while os.path.exists(self.flag):
            time.sleep(0.1)
        with open(self._real(path), "rb") as f:
            f.seek(offset)
            return f.read(size)


def main():
    server = StallingDrive(usage="%prog MOUNTPOINT -f -o backing=FOLDER,flag=FILE", dash_s_do="setsingle")
    server.parser.add_option(mountopt="backing", metavar="FOLDER", help="the folder whose files are shown")
    server.parser.add_option(mountopt="flag", metavar="FILE", help="reads wait while this file exists")
    server.multithreaded = True
    server.parse(values=server, errex=1)
    server.main()


if __name__ == "__main__":
    main()
