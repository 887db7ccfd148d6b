// Assembles the tests' HELLO with pasmo and writes beside HELLO.COM what a
// CP/M assembler would: HELLO.SYM (its symbol table as "hhhh NAME" pairs)
// and HELLO.PRN (a listing in ASM's columns), converted from pasmo's symbol
// file and its -d trace of the addresses and bytes of each statement.
'use strict';
const { execFileSync } = require('child_process');
const fs = require('fs');
const path = require('path');

function makeHello(pasmo, source, folder) {
    fs.copyFileSync(source, path.join(folder, 'HELLO.ASM'));
    const trace = execFileSync(pasmo, ['-d', '--bin', 'HELLO.ASM', 'HELLO.COM', 'hello.pasmo'],
                               { cwd: folder, encoding: 'latin1' });

    // "NAME  EQU 00113H" -> "0113 NAME", four pairs to a line.
    const pairs = [];
    for (const line of fs.readFileSync(path.join(folder, 'hello.pasmo'), 'latin1').split('\n')) {
        const m = /^(\S+)\s+EQU\s+0*([0-9A-F]{1,4})H/.exec(line);
        if (m) pairs.push(m[2].padStart(4, '0') + ' ' + m[1]);
    }
    let symbols = '';
    pairs.forEach((pair, i) => { symbols += pair + ((i % 4 === 3) ? '\r\n' : '\t'); });
    fs.writeFileSync(path.join(folder, 'HELLO.SYM'), symbols + '\r\n\x1A', 'latin1');

    // The bytes of each statement in order ("0100:111901<tab>LD DE, 0119"),
    // continuation lines ("011D:6F2C2024") added to the statement before.
    const statements = [];
    for (const line of trace.split('\n')) {
        const m = /^([0-9A-F]{4}):([0-9A-F]+)(\t.*)?$/.exec(line);
        if (!m) continue;
        if (m[3] === undefined && statements.length) statements[statements.length - 1].bytes += m[2];
        else statements.push({ address: m[1], bytes: m[2] });
    }
    const equates = {};
    for (const pair of pairs) equates[pair.slice(5)] = pair.slice(0, 4);

    // ASM's columns: blank, address, blank, up to five bytes, text from 16.
    let listing = '\r\n\r\n';
    let next = 0;
    let origin = null;
    for (const text of fs.readFileSync(source, 'latin1').replace(/\r/g, '').replace(/\n$/, '').split('\n')) {
        const statement = text.replace(/;.*/, '').replace(/^\w+:/, '').trim();
        const word = statement.split(/\s+/)[0].toUpperCase();
        const label = /^(\w+)\s+EQU/i.exec(text);
        let prefix = ' '.repeat(16);
        if (label) {
            prefix = ' ' + equates[label[1].toUpperCase()] + ' =' + ' '.repeat(9);
        } else if (word === 'ORG') {
            origin = statement.split(/\s+/)[1].replace(/h$/i, '').padStart(4, '0').toUpperCase();
            prefix = ' ' + origin + ' '.repeat(11);
        } else if (statement && word !== 'END') {
            const s = statements[next++];
            prefix = ' ' + s.address + ' ' + s.bytes.slice(0, 10).padEnd(10, ' ');
        }
        listing += prefix + text + '\r\n';
    }
    fs.writeFileSync(path.join(folder, 'HELLO.PRN'), listing + '\x1A', 'latin1');
}

module.exports = { makeHello };
