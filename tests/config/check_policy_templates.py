#!/usr/bin/env python3
"""Checks the group-policy templates under installer/policy/ against the
program's own list of policies (printed by the policy_table helper):
  check_policy_templates.py POLICY_TABLE_PROGRAM TEMPLATE_DIR
Every file is well-formed XML; every policy the program reads is in the ADMX
under the program's key with a value of the kind it reads, and the ADMX has
no policy the program does not read; every text and presentation the ADMX
names is in each language file, and the language files name the same ones."""
import subprocess
import sys
import xml.etree.ElementTree as ET
from pathlib import Path

NS = {"p": "http://schemas.microsoft.com/GroupPolicy/2006/07/PolicyDefinitions"}
KEY = r"SOFTWARE\Policies\RavoApprovalTray"
LANGUAGES = ["zh-CN", "en-US"]

faults = []


def fault(text):
    faults.append(text)


def parse(path):
    try:
        return ET.parse(path).getroot()
    except ET.ParseError as e:
        fault(f"{path}: not well-formed XML: {e}")
        return None


def ref(text, kind):
    prefix = f"$({kind}."
    if not text or not text.startswith(prefix) or not text.endswith(")"):
        return None
    return text[len(prefix):-1]


def value_kinds(policy):
    """valueName -> kind ("number" or "text") of every value a policy writes."""
    kinds = {}
    if policy.get("valueName"):
        has_decimal = policy.find("p:enabledValue/p:decimal", NS) is not None
        kinds[policy.get("valueName")] = "number" if has_decimal else "text"
    for element in policy.findall("p:elements/*", NS):
        tag = element.tag.split("}")[1]
        if tag == "decimal":
            kinds[element.get("valueName")] = "number"
        elif tag == "text":
            kinds[element.get("valueName")] = "text"
        elif tag == "enum":
            values = element.findall("p:item/p:value/*", NS)
            tags = {v.tag.split("}")[1] for v in values}
            kinds[element.get("valueName")] = "text" if tags == {"string"} else "number"
        else:
            fault(f"policy {policy.get('name')}: element {tag} is not checked here")
    return kinds


def main():
    program, folder = sys.argv[1], Path(sys.argv[2])
    lines = subprocess.run([program], check=True, capture_output=True, text=True).stdout.split("\n")
    wanted = dict(line.split(" ") for line in lines if line)
    if not wanted:
        fault("the program lists no policy")

    admx = parse(folder / "pemra.admx")
    admls = {lang: parse(folder / lang / "pemra.adml") for lang in LANGUAGES}
    if admx is None or any(a is None for a in admls.values()):
        return report()

    strings_used, presentations_used, written = set(), set(), {}
    for el in admx.iter():
        for attr in ("displayName", "explainText"):
            if (r := ref(el.get(attr), "string")) is not None:
                strings_used.add(r)
        if (r := ref(el.get("presentation"), "presentation")) is not None:
            presentations_used.add(r)
    for policy in admx.findall("p:policies/p:policy", NS):
        name = policy.get("name")
        if policy.get("key") != KEY:
            fault(f"policy {name}: key {policy.get('key')!r}, not {KEY!r}")
        if policy.get("class") not in ("Both", "Machine", "User"):
            fault(f"policy {name}: class {policy.get('class')!r}")
        for value, kind in value_kinds(policy).items():
            if value in written:
                fault(f"value {value} is written by two policies")
            written[value] = kind

    for name, kind in wanted.items():
        if name not in written:
            fault(f"the program reads {name}, the template lacks it")
        elif written[name] != kind:
            fault(f"{name}: the program reads a {kind}, the template writes a {written[name]}")
    for name in written:
        if name not in wanted:
            fault(f"the template sets {name}, the program does not read it")

    ids = {}
    for lang, adml in admls.items():
        strings = {s.get("id") for s in adml.findall("p:resources/p:stringTable/p:string", NS)}
        pres = {p.get("id"): p for p in adml.findall("p:resources/p:presentationTable/p:presentation", NS)}
        for s in sorted(strings_used - strings):
            fault(f"{lang}: string {s} is missing")
        for p in sorted(presentations_used - set(pres)):
            fault(f"{lang}: presentation {p} is missing")
        for s in adml.findall("p:resources/p:stringTable/p:string", NS):
            if not (s.text or "").strip():
                fault(f"{lang}: string {s.get('id')} is empty")
        ids[lang] = (strings, set(pres))
        # Each presentation's boxes name elements of its policy.
        for policy in admx.findall("p:policies/p:policy", NS):
            pid = ref(policy.get("presentation"), "presentation")
            if pid is None or pid not in pres:
                continue
            elements = {e.get("id") for e in policy.findall("p:elements/*", NS)}
            for box in pres[pid]:
                if box.get("refId") not in elements:
                    fault(f"{lang}: presentation {pid} names {box.get('refId')}, not an element")
    first = ids[LANGUAGES[0]]
    for lang in LANGUAGES[1:]:
        if ids[lang] != first:
            fault(f"{lang} and {LANGUAGES[0]} name different strings or presentations")
    return report()


def report():
    for f in faults:
        print("FAIL:", f)
    if not faults:
        print("policy templates: all checks passed")
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
