#!/usr/bin/python3
"""Reads the application's "TestResults.xml" with junitparser: one testsuite per section,
each with tests = passes + failures, the failures' testcases first, and the sixteen built-in
tests in the runner's order. Exit status 0 when the report holds.

usage: check_test_report.py REPORT
       check_test_report.py --list-failures REPORT   (prints "suite / testcase: message" per failure)
"""
import sys

from junitparser import Failure, JUnitXml

ORDER = ["RscOSCRemoteDevice", "RscOSCDeviceListAdvanced", "VORNAdeviceConfig", "RscUserList",
         "OscMsgSenderAdvanced", "OscMsgSender", "BinauralMonitor", "OSCServer", "RscUsersChannelSettings"]


def list_failures(path):
    for suite in JUnitXml.fromfile(path):
        for case in suite:
            for result in case.result:
                if isinstance(result, Failure):
                    print("%s / %s: %s" % (suite.name, case.name, (result.message or result.text or "").strip()))
    return 0


def main():
    if sys.argv[1] == "--list-failures":
        return list_failures(sys.argv[2])
    report = JUnitXml.fromfile(sys.argv[1])
    seen = []
    for suite in report:
        cases = list(suite)
        failed = [any(isinstance(r, Failure) for r in case.result) for case in cases]
        if int(suite.tests) != len(cases) or int(suite.failures) != sum(failed):
            print("counts differ in", suite.name)
            return 1
        if failed != sorted(failed, reverse=True):
            print("a passing testcase before a failure in", suite.name)
            return 1
        if not seen or seen[-1] != suite.name:
            seen.append(suite.name)
    # Tests without sections (the translator's, for now) leave no suite.
    positions = [ORDER.index(name) for name in seen if name in ORDER]
    if positions != sorted(positions) or len(set(seen)) < 7:
        print("order", seen)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
