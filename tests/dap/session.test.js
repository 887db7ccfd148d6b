// Debug adapter sessions of marlin and minnow driven by the client VS Code's
// own adapters test with (@vscode/debugadapter-testsupport). The test plays
// the editor's part in runInTerminal: it starts the emulator at a
// pseudo-terminal (script(1)) and keeps its screen.
//
// Environment: MARLIN, MINNOW (the programs), PASMO, HELLO_SOURCE,
// VSCODE_EXTENSION (editors/vscode).
'use strict';
const test = require('node:test');
const assert = require('node:assert');
const { spawn } = require('child_process');
const fs = require('fs');
const os = require('os');
const path = require('path');
const { DebugClient } = require('@vscode/debugadapter-testsupport');
const { makeHello } = require('./make_hello');

const folder = fs.mkdtempSync(path.join(os.tmpdir(), 'dap-test-'));
makeHello(process.env.PASMO, process.env.HELLO_SOURCE, folder);
const program = path.join(folder, 'HELLO.COM');
const source = path.join(folder, 'HELLO.ASM');
const sourceLines = fs.readFileSync(source, 'latin1').split('\n');
const lineOf = (text) => sourceLines.findIndex((line) => line.includes(text)) + 1;

class EditorClient extends DebugClient {
    constructor(emulator, spawnOptions) {
        super(emulator, '--dap', 'cpm', spawnOptions);
        this.defaultTimeout = 10000;
        this.screen = '';
        this.emulatorEnd = null;
    }

    initializeRequest(args) {
        return super.initializeRequest(args || {
            adapterID: 'cpm', linesStartAt1: true, columnsStartAt1: true, pathFormat: 'path',
            supportsRunInTerminalRequest: true,
        });
    }

    // Reverse requests are the editor's to answer; the client library
    // leaves them alone.
    dispatch(body) {
        const message = JSON.parse(body);
        if (message.type === 'request' && message.command === 'runInTerminal') {
            this.runInTerminal(message);
            return;
        }
        super.dispatch(body);
    }

    runInTerminal(request) {
        const quoted = request.arguments.args.map((word) => "'" + word.replace(/'/g, "'\\''") + "'").join(' ');
        const emulator = spawn('script', ['-qfec', quoted, '/dev/null'], {
            cwd: request.arguments.cwd,
            env: { ...process.env, TERM: 'xterm', LC_ALL: 'C.UTF-8' },
            stdio: ['pipe', 'pipe', 'pipe'],
        });
        emulator.stdout.on('data', (data) => { this.screen += data.toString('utf8'); });
        this.emulatorEnd = new Promise((resolve) => emulator.on('exit', (code) => resolve(code)));
        this.emulator = emulator;
        const response = JSON.stringify({
            seq: 0, type: 'response', request_seq: request.seq, command: request.command, success: true,
            body: { processId: emulator.pid },
        });
        this.outputStream.write(`Content-Length: ${Buffer.byteLength(response)}\r\n\r\n${response}`);
    }

    async stoppedAfter(request) {
        const stopped = this.waitForEvent('stopped');
        await request;
        return (await stopped).body;
    }

    // Waits until the emulator's screen shows pattern.
    async screenShows(pattern) {
        for (let waited = 0; !pattern.test(this.screen) && waited < 5000; waited += 20)
            await new Promise((resolve) => setTimeout(resolve, 20));
        assert.match(this.screen, pattern);
    }

    async variables(reference) {
        const response = await this.variablesRequest({ variablesReference: reference });
        return Object.fromEntries(response.body.variables.map((v) => [v.name, v.value]));
    }
}

// minnow's session starts its adapter as the VS Code extension does.
const sessions = [
    ['marlin', process.env.MARLIN, true, undefined],
    ['minnow', path.join(process.env.VSCODE_EXTENSION, 'bin', 'minnow-dap'), false,
     { env: { ...process.env, MINNOW_PROGRAM: process.env.MINNOW } }],
];
for (const [name, emulator, z80, spawnOptions] of sessions) {
    test(`${name}: a session from a source line breakpoint to the program's end`, async () => {
        const dc = new EditorClient(emulator, spawnOptions);
        await dc.start();
        try {
            // A breakpoint on the CALL BDOS line of PRINT; HELLO's first call
            // stops there.
            const call = lineOf('CALL    BDOS');
            await dc.hitBreakpoint({ program }, { path: source, line: call });
            const frame = (await dc.stackTraceRequest({ threadId: 1 })).body.stackFrames[0];
            assert.strictEqual(frame.name, 'PRINT+02');
            assert.strictEqual(frame.instructionPointerReference, '0x0115');

            const scopes = (await dc.scopesRequest({ frameId: frame.id })).body.scopes.map((s) => s.name);
            assert.deepStrictEqual(scopes, z80 ? ['Register', 'Flags', 'Zweiter Registersatz'] : ['Register', 'Flags']);
            const registers = await dc.variables(1);
            assert.strictEqual(registers.DE, '0119');
            assert.strictEqual(registers.BC.slice(2), '09');
            assert.strictEqual(registers.PC, '0115 (PRINT+02)');
            const flags = Object.keys(await dc.variables(2)).join('');
            assert.strictEqual(flags, z80 ? 'SZAPNC' : 'SZAPC');

            const memory = await dc.customRequest('readMemory', { memoryReference: '0x0119', count: 8 });
            assert.strictEqual(Buffer.from(memory.body.data, 'base64').toString('latin1'), 'Hello, $');

            const shown = (await dc.evaluateRequest({ expression: 'R', context: 'repl' })).body.result;
            assert.match(shown, z80 ? /PC=0115 SP=FDFC\n/ : /PC=0115 SP=FDFC IFF=0\n/);
            assert.match(shown, /PRINT\+02:\n0115 CD 05 00 {7}CALL {4}BDOS$/);

            // next runs the BDOS call as a whole: the text is on the screen.
            const step = await dc.stoppedAfter(dc.nextRequest({ threadId: 1 }));
            assert.strictEqual(step.reason, 'step');
            const after = (await dc.stackTraceRequest({ threadId: 1 })).body.stackFrames[0];
            assert.strictEqual(after.line, call + 1);
            await dc.screenShows(/Hello, /);

            // Without breakpoints the program runs to its end.
            await dc.setBreakpointsRequest({ source: { path: source }, breakpoints: [] });
            const exited = dc.waitForEvent('exited');
            const terminated = dc.waitForEvent('terminated');
            await dc.continueRequest({ threadId: 1 });
            assert.strictEqual((await exited).body.exitCode, 0);
            await terminated;
            assert.strictEqual(await dc.emulatorEnd, 0);
            await dc.screenShows(/Hello, World!/);
        } finally {
            dc.stopAdapter();
        }
    });
}

test('marlin: labels, steps into and out of a call, memory, disassembly, pause and terminate', async () => {
    const dc = new EditorClient(process.env.MARLIN);
    await dc.start();
    try {
        await dc.initializeRequest();
        const initialized = dc.waitForEvent('initialized');
        const entry = dc.waitForEvent('stopped');
        await dc.launchRequest({ program, stopOnEntry: true, cpu: 'exact' });
        await initialized;
        const labels = await dc.setFunctionBreakpointsRequest({ breakpoints: [{ name: 'count' }, { name: 'NOWHERE' }] });
        assert.deepStrictEqual(labels.body.breakpoints.map((b) => b.verified), [true, false]);
        const byAddress = await dc.customRequest('setInstructionBreakpoints',
                                                 { breakpoints: [{ instructionReference: '0x0103' }] });
        assert.strictEqual(byAddress.body.breakpoints[0].verified, true);
        await dc.configurationDoneRequest();
        assert.strictEqual((await entry).body.reason, 'entry');

        // The disassembly shows labels and the source lines.
        const listing = (await dc.disassembleRequest({ memoryReference: '0x0100', instructionOffset: -1,
                                                       instructionCount: 4 })).body.instructions;
        assert.deepStrictEqual(listing.map((i) => [i.address, i.instruction]),
                               [['0x00FF', 'NOP'], ['0x0100', 'LD      DE,HELLO'], ['0x0103', 'CALL    PRINT'],
                                ['0x0106', 'LD      DE,WORLD']]);
        assert.strictEqual(listing[1].symbol, 'START');
        assert.strictEqual(listing[2].line, lineOf('CALL    PRINT'));

        let stop = await dc.stoppedAfter(dc.continueRequest({ threadId: 1 }));
        assert.strictEqual(stop.reason, 'instruction breakpoint');
        stop = await dc.stoppedAfter(dc.stepInRequest({ threadId: 1 }));
        assert.strictEqual((await dc.stackTraceRequest({ threadId: 1 })).body.stackFrames[0].name, 'PRINT');
        stop = await dc.stoppedAfter(dc.stepOutRequest({ threadId: 1 }));
        assert.strictEqual(stop.reason, 'step');
        assert.strictEqual((await dc.variables(1)).PC, '0106 (START+06)');

        // Registers and memory written from the editor.
        await dc.setVariableRequest({ variablesReference: 1, name: 'HL', value: '0x1234' });
        await dc.setVariableRequest({ variablesReference: 2, name: 'C', value: '1' });
        const registers = await dc.variables(1);
        assert.strictEqual(registers.HL, '1234');
        assert.strictEqual((await dc.variables(2)).C, '1');
        await assert.rejects(dc.setVariableRequest({ variablesReference: 1, name: 'A', value: '100' }),
                             /zu große oder falsche Zahl/);
        await dc.customRequest('writeMemory', { memoryReference: '0x0121', data: Buffer.from('Earth').toString('base64') });
        stop = await dc.stoppedAfter(dc.continueRequest({ threadId: 1 }));
        assert.strictEqual(stop.reason, 'function breakpoint');
        await dc.screenShows(/Hello, Earth!/);

        // pause stops the program as Ctrl-C does with DEBUG ON; terminate
        // ends it and the emulator.
        await dc.setFunctionBreakpointsRequest({ breakpoints: [] });
        await dc.evaluateRequest({ expression: 'E 10F C3', context: 'repl' });  // COUNT: a loop for ever
        await dc.continueRequest({ threadId: 1 });
        await new Promise((resolve) => setTimeout(resolve, 200));
        stop = await dc.stoppedAfter(dc.pauseRequest({ threadId: 1 }));
        assert.strictEqual(stop.reason, 'pause');
        const exited = dc.waitForEvent('exited');
        const terminated = dc.waitForEvent('terminated');
        await dc.terminateRequest({});
        assert.strictEqual((await exited).body.exitCode, 130);  // ended as by Ctrl-C
        await terminated;
        assert.strictEqual(await dc.emulatorEnd, 130);
    } finally {
        dc.stopAdapter();
    }
});
