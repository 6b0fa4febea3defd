// SPDX-License-Identifier: MIT
// Runs the Khronos glTF validator (npm package gltf-validator) on one .gltf
// or .glb file, reading the files it refers to from beside it, and prints
// one line: the number of errors and warnings, then each error's code and
// message. Exit status: 0 no errors, 1 errors, 77 the validator is not
// installed (the caller skips then), 2 the file cannot be read.
'use strict';
const fs = require('fs');
const path = require('path');
const { execFileSync } = require('child_process');

function loadValidator() {
    try {
        return require('gltf-validator');
    } catch (e) {
        // Installed globally by scripts/setup.
        try {
            const root = execFileSync('npm', ['root', '-g'], { encoding: 'utf8' }).trim();
            return require(path.join(root, 'gltf-validator'));
        } catch (e2) {
            return null;
        }
    }
}

const validator = loadValidator();
if (!validator) {
    console.log('gltf-validator is not installed (scripts/setup installs it)');
    process.exit(77);
}
const file = process.argv[2];
let bytes;
try {
    bytes = fs.readFileSync(file);
} catch (e) {
    console.log(String(e));
    process.exit(2);
}
validator
    .validateBytes(new Uint8Array(bytes), {
        uri: path.basename(file),
        maxIssues: 0,
        externalResourceFunction: (uri) =>
            new Promise((resolve, reject) => {
                fs.readFile(path.resolve(path.dirname(file), decodeURIComponent(uri)), (err, data) => {
                    if (err) reject(String(err));
                    else resolve(new Uint8Array(data));
                });
            }),
    })
    .then((report) => {
        const issues = report.issues;
        const errors = issues.messages.filter((m) => m.severity === 0);
        console.log(`${issues.numErrors} errors, ${issues.numWarnings} warnings`);
        for (const m of errors) console.log(`${m.code} ${m.pointer || ''}: ${m.message}`);
        process.exit(issues.numErrors > 0 ? 1 : 0);
    })
    .catch((error) => {
        console.log(String(error));
        process.exit(1);
    });
