"""The package as cmake --install lays it out, under --prefix and under DESTDIR, imported from there
by a fresh interpreter. ONDREL_BUILD_DIR names the built tree, ONDREL_CMAKE the cmake to install
it with."""

import os
import subprocess
import sys

BUILD_DIR = os.environ["ONDREL_BUILD_DIR"]
CMAKE = os.environ.get("ONDREL_CMAKE", "cmake")

IMPORT = (
    "import ondrel, sys; print(ondrel.__file__); "
    "print(ondrel.detect('4111111111111111').valid, ondrel.format('378282246310005'))"
)

# A base64 mail body holds a number only once the documents module, installed beside the package,
# has decoded it.
MAIL = (
    "import base64, ondrel; body = base64.b64encode(b'paid 4111 1111 1111 1111').decode(); "
    "print(ondrel.scan_bytes('From: a@example.com\\nTo: b@example.com\\nMIME-Version: 1.0\\n'"
    " 'Content-Transfer-Encoding: base64\\n\\n' + body + '\\n'))"
)


def imported_from(site, code=IMPORT):
    env = {key: value for key, value in os.environ.items() if key not in ("PYTHONPATH", "ONDREL_MODULE_DIR")}
    env["PYTHONPATH"] = site
    run = subprocess.run([sys.executable, "-c", code], env=env, capture_output=True, text=True, check=True)
    return run.stdout.splitlines()


def test_install_under_a_prefix(tmp_path):
    prefix = tmp_path / "prefix"
    subprocess.run([CMAKE, "--install", BUILD_DIR, "--prefix", str(prefix), "--component", "Runtime"], check=True,
                   capture_output=True)
    site = prefix / "lib" / "python3" / "dist-packages"
    for name in ("__init__.py", "__init__.pyi", "py.typed"):
        assert (site / "ondrel" / name).is_file(), name
    where, answer = imported_from(str(site))
    assert where.startswith(str(site))
    assert answer == "True 3782 822463 10005"
    [found] = imported_from(str(site), MAIL)
    assert "4111 11** **** 1111" in found and "NotRead" not in found, found


def test_install_honours_destdir(tmp_path):
    root = tmp_path / "root"
    env = dict(os.environ, DESTDIR=str(root))
    subprocess.run([CMAKE, "--install", BUILD_DIR, "--prefix", "/usr", "--component", "Runtime"], check=True,
                   env=env, capture_output=True)
    site = root / "usr" / "lib" / "python3" / "dist-packages"
    assert [p.name for p in (site / "ondrel").glob("_ondrel*.so")]
    where, _ = imported_from(str(site))
    assert where.startswith(str(site))
    [found] = imported_from(str(site), MAIL)
    assert "4111 11** **** 1111" in found and "NotRead" not in found, found
