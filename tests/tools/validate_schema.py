"""Validates a JSON document against a JSON Schema (draft 2020-12) with python3-jsonschema.

Usage: validate_schema.py SCHEMA DOCUMENT. Exit 0 when valid; 1 with each error on a line
(the instance's pointer and the validator's message) when not.
"""
import json
import sys

import jsonschema


def main():
    with open(sys.argv[1], encoding="utf-8") as schema_file:
        schema = json.load(schema_file)
    with open(sys.argv[2], encoding="utf-8") as document_file:
        document = json.load(document_file)
    validator = jsonschema.Draft202012Validator(schema)
    errors = sorted(validator.iter_errors(document), key=lambda error: [str(part) for part in error.absolute_path])
    for error in errors:
        print("/" + "/".join(str(part) for part in error.absolute_path) + ": " + error.message)
    return 1 if errors else 0


if __name__ == "__main__":
    sys.exit(main())
