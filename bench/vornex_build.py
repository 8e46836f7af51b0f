"""The module under test, loaded from a build tree rather than the installed
corvane, for the benchmark scripts run by hand."""

import importlib.util
import os
import sysconfig


def load(build_dir):
    """corvane._vornex as built in `build_dir`."""
    path = os.path.join(os.path.abspath(build_dir), "_vornex" + sysconfig.get_config_var("EXT_SUFFIX"))
    spec = importlib.util.spec_from_file_location("_vornex", path)
    module = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(module)
    return module
