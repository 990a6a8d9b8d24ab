"""Packs the kit's resource bundle: copies the bundle's files into place and compresses the
notices with gzip (no name or time stamp in the header, so builds are reproducible)."""

import gzip
import shutil
import sys
from pathlib import Path


def main():
    source, bundle = Path(sys.argv[1]), Path(sys.argv[2])
    core = bundle / "KVTCoreResources.bundle"
    (core / "en.lproj").mkdir(parents=True, exist_ok=True)
    shutil.copyfile(source / "Info.strings", bundle / "Info.strings")
    shutil.copyfile(source / "KVTCacheStorage.momd", bundle / "KVTCacheStorage.momd")
    shutil.copyfile(source / "KVTCoreResources" / "Info.strings", core / "Info.strings")
    shutil.copyfile(source / "KVTCoreResources" / "en.lproj" / "KVTCore.strings",
                    core / "en.lproj" / "KVTCore.strings")
    text = (source / "oss_licenses_maps.txt").read_bytes()
    with open(bundle / "oss_licenses_maps.txt.gz", "wb") as out:
        with gzip.GzipFile(filename="", mode="wb", fileobj=out, mtime=0) as packed:
            packed.write(text)


if __name__ == "__main__":
    main()
