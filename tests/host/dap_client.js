// A debugging session as an editor drives it, through Microsoft's own test client for debug
// adapters: breakpoints on C lines, next, step in and out, a local's value, a data breakpoint,
// continue to the end. Arguments: PORT|stdio PROGRAM_OR_SCRIPT DEBUG_FILE SOURCE_FILE [TAPE],
// the tape, when given, named in the launch request.
// Every check that fails ends the script with a message and exit code 1.
'use strict';
const assert = require('assert');
const { DebugClient } = require('@vscode/debugadapter-testsupport');

const [mode, program, debugFile, source, tape] = process.argv.slice(2);

function locals(dc, frameId) {
    return dc.scopesRequest({ frameId }).then(r => {
        const scope = r.body.scopes.find(s => s.name === 'Locals');
        assert.ok(scope, 'no Locals scope');
        return dc.variablesRequest({ variablesReference: scope.variablesReference });
    }).then(r => {
        const out = {};
        for (const v of r.body.variables) out[v.name] = v.value;
        return out;
    });
}

async function top(dc) {
    const st = await dc.stackTraceRequest({ threadId: 1 });
    return st.body.stackFrames[0];
}

async function main() {
    const dc = mode === 'stdio' ? new DebugClient('/bin/sh', program, 'velmarune') : new DebugClient('node', 'unused', 'velmarune');
    dc.defaultTimeout = 20000;
    if (mode === 'stdio') await dc.start();
    else await dc.start(Number(mode));
    const initialized = dc.waitForEvent('initialized');
    const init = await dc.initializeRequest({ adapterID: 'velmarune', linesStartAt1: true, columnsStartAt1: true, pathFormat: 'path' });
    assert.ok(init.body.supportsDataBreakpoints, 'data breakpoints not offered');
    await initialized;
    await dc.launchRequest(tape ? { debugFile, warp: true, tape } : { debugFile, warp: true });
    // Line 12: "x = add(x, i);" inside the loop.
    const bps = await dc.setBreakpointsRequest({ source: { path: source }, breakpoints: [{ line: 12 }] });
    assert.ok(bps.body.breakpoints[0].verified, 'the breakpoint on line 12 was not verified');
    const stoppedAt12 = dc.assertStoppedLocation('breakpoint', { path: source, line: 12 });
    await dc.configurationDoneRequest();
    await stoppedAt12;
    let frame = await top(dc);
    assert.strictEqual(frame.name, 'main');
    let v = await locals(dc, frame.id);
    assert.strictEqual(v.i, '0', 'i at the first stop: ' + JSON.stringify(v));
    console.log('stopped at line 12 with i = 0');

    // Continue: the loop comes round with i = 1.
    await Promise.all([dc.continueRequest({ threadId: 1 }), dc.assertStoppedLocation('breakpoint', { path: source, line: 12 })]);
    v = await locals(dc, (await top(dc)).id);
    assert.strictEqual(v.i, '1', 'i at the second stop: ' + JSON.stringify(v));
    assert.strictEqual(v.x, '0', 'x at the second stop: ' + JSON.stringify(v));
    console.log('continued to line 12 with i = 1');

    // Step in: into add(), on the line of its opening brace, where it takes its parameters.
    await Promise.all([dc.stepInRequest({ threadId: 1 }), dc.assertStoppedLocation('step', { path: source, line: 4 })]);
    frame = await top(dc);
    assert.strictEqual(frame.name, 'add');
    const st = await dc.stackTraceRequest({ threadId: 1 });
    assert.ok(st.body.stackFrames.length >= 2 && st.body.stackFrames[1].name === 'main' && st.body.stackFrames[1].line === 12,
              'main at line 12 is not the caller: ' + JSON.stringify(st.body.stackFrames.map(f => [f.name, f.line])));
    console.log('stepped into add, called from main at line 12');

    // Next, twice: the body's lines; once its local is declared, all three values are there.
    await Promise.all([dc.nextRequest({ threadId: 1 }), dc.assertStoppedLocation('step', { path: source, line: 5 })]);
    await Promise.all([dc.nextRequest({ threadId: 1 }), dc.assertStoppedLocation('step', { path: source, line: 6 })]);
    v = await locals(dc, (await top(dc)).id);
    assert.deepStrictEqual(v, { a: '0', b: '1', s: '1' }, 'the locals of add at line 6');
    console.log('next to lines 5 and 6 with a = 0, b = 1, s = 1');

    // Step out: back in main, on line 12.
    await Promise.all([dc.stepOutRequest({ threadId: 1 }), dc.assertStoppedLocation('step', { path: source, line: 12 })]);
    assert.strictEqual((await top(dc)).name, 'main');
    console.log('stepped out to main');

    // A data breakpoint on the global written after the loop; the line breakpoint goes.
    await dc.setBreakpointsRequest({ source: { path: source }, breakpoints: [] });
    const info = await dc.dataBreakpointInfoRequest({ name: 'total' });
    assert.ok(info.body.dataId, 'no data breakpoint for total');
    const dbp = await dc.setDataBreakpointsRequest({ breakpoints: [{ dataId: info.body.dataId, accessType: 'write' }] });
    assert.ok(dbp.body.breakpoints[0].verified, 'the data breakpoint was not verified');
    await Promise.all([dc.continueRequest({ threadId: 1 }), dc.assertStoppedLocation('data breakpoint', { path: source, line: 14 })]);
    console.log('stopped on the write to total');

    // The monitor's expressions and commands in the debug console.
    const sum = await dc.evaluateRequest({ expression: 'x', context: 'repl', frameId: (await top(dc)).id });
    assert.strictEqual(sum.body.result, '10', 'x before the write: ' + sum.body.result);
    const pc = await dc.evaluateRequest({ expression: 'pc', context: 'repl' });
    assert.ok(/^\$[0-9A-F]{4}/.test(pc.body.result), 'pc: ' + pc.body.result);
    const mem = await dc.customRequest('readMemory', { memoryReference: info.body.dataId.replace('$', '0x'), count: 2 });
    assert.strictEqual(mem.body.data.length, 4, 'readMemory: ' + JSON.stringify(mem.body));
    console.log('evaluated x = 10 and pc = ' + pc.body.result);

    // Continue to the end of the run.
    await dc.setDataBreakpointsRequest({ breakpoints: [] });
    await Promise.all([dc.continueRequest({ threadId: 1 }), dc.waitForEvent('terminated')]);
    console.log('ran to the end');
    // stop() sends the disconnect request, which ends the program.
    await dc.stop();
}

main().then(() => process.exit(0), e => {
    console.error('FAILED: ' + (e && e.stack ? e.stack : e));
    process.exit(1);
});
