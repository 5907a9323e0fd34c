#!/usr/bin/env python3
"""Checks tool parameter schemas with a real JSON Schema validator.

Input (argv[1]): {"schemas": {name: schema}, "cases": [{"tool", "instance", "valid", "note"}]}.
Every schema must itself be valid (Draft 2020-12 meta-schema), and every case
must be accepted or refused as it says. Prints one line per mismatch; exit 1 then.
"""
import json
import sys

import jsonschema


def main() -> int:
    with open(sys.argv[1], encoding="utf-8") as handle:
        doc = json.load(handle)
    validator_class = jsonschema.Draft202012Validator
    bad = []
    for name, schema in doc["schemas"].items():
        try:
            validator_class.check_schema(schema)
        except jsonschema.exceptions.SchemaError as error:
            bad.append(f"{name}: invalid schema: {error.message}")
    for case in doc["cases"]:
        schema = doc["schemas"][case["tool"]]
        validator = validator_class(schema, format_checker=None)
        accepted = validator.is_valid(case["instance"])
        if accepted != case["valid"]:
            verdict = "accepted" if accepted else "refused"
            bad.append(f"{case['tool']}: {case.get('note', '')}: {verdict} {json.dumps(case['instance'])}")
    print(f"{len(doc['schemas'])} schemas, {len(doc['cases'])} cases")
    for line in bad:
        print(line)
    return 1 if bad else 0


if __name__ == "__main__":
    sys.exit(main())
