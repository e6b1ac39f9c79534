"""`make install` puts the package where Debian's python3 looks under the prefix, and it works from there."""

import os
import pathlib
import subprocess
import sys

import pytest

BUILD = os.environ.get("TAVRO_BUILD_DIR")


@pytest.mark.skipif(not BUILD, reason="needs TAVRO_BUILD_DIR, the build tree (CTest sets it)")
def test_installed_package_imports_and_runs(tmp_path):
    prefix = tmp_path / "prefix"
    subprocess.run(["cmake", "--install", BUILD, "--prefix", str(prefix)], check=True, capture_output=True)
    version = f"python{sys.version_info.major}.{sys.version_info.minor}"
    site = prefix / "lib" / version / "dist-packages"
    assert sorted(p.name for p in (site / "tavro").iterdir() if not p.name.startswith("__pycache__")) == sorted(
        ["__init__.py", "_errors.py", f"_core{__import__('sysconfig').get_config_var('EXT_SUFFIX')}"])
    env = {k: v for k, v in os.environ.items() if k != "PYTHONPATH"}
    env["PYTHONPATH"] = str(site)
    code = ("import numpy as np, tavro; r, i = tavro.limit_slopes(np.array([[1., 100.]], np.float32), 0.2, "
            "scope='whole_grid'); print(tavro.__file__, i['converged'])")
    done = subprocess.run([sys.executable, "-c", code], env=env, capture_output=True, text=True, check=True,
                          cwd=tmp_path)
    path, converged = done.stdout.split()
    assert pathlib.Path(path).is_relative_to(site) and converged == "True"
