import pytest

_belvo = pytest.importorskip("_belvo")
