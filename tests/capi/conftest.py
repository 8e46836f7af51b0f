"""What the Python tests of the C face share."""

import pytest


@pytest.fixture(scope="session")
def typed(libcorvane):
    """Sets the result and argument types of the named exports (name: (restype, argtypes)); returns the library."""

    def apply(signatures):
        for name, (restype, argtypes) in signatures.items():
            fn = getattr(libcorvane, name)
            fn.restype, fn.argtypes = restype, argtypes
        return libcorvane

    return apply
