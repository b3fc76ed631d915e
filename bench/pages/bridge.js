// The bridge benchmark page. In the shell it calls window.__ORIEL_BRIDGE__.invoke; in the floor
// (which has no bridge) it makes the raw fetch POST that the bridge's custom-scheme transport
// makes, with the same headers, to the floor's own scheme. The server's /plan says what to run;
// results go to /report, and /sync lets the server take memory readings between steps.
(async function () {
    "use strict";

    const bridge = window.__ORIEL_BRIDGE__;
    const who = typeof bridge === "object" ? "shell" : "floor";
    const channelFetch = "plugin:__ORIEL_CHANNEL__|fetch";
    const expectedRefusal = "data not found";

    // Requests the page's policy blocked: how a run over post-message shows that the custom
    // scheme was refused (and the transport fell back) rather than used.
    const blocked = [];
    document.addEventListener("securitypolicyviolation", (e) => blocked.push(e.blockedURI));

    function post(path, value) {
        return fetch(path, { method: "POST", body: JSON.stringify(value) });
    }

    function isBinary(payload) {
        return payload instanceof ArrayBuffer || ArrayBuffer.isView(payload);
    }

    // One call through the bridge: the channel fetch with a channel id that holds nothing is
    // refused after the whole decode and dispatch; anything else is an error of the run.
    function shellCall(payload) {
        return bridge.invoke(channelFetch, payload, { headers: { "Oriel-Channel-Id": "1" } }).then(
            () => { throw new Error("the call was not refused"); },
            (reason) => {
                if (String(reason) !== expectedRefusal) throw new Error("unexpected refusal: " + reason);
            });
    }

    // The floor's counterpart: the same request the transport sends, answered at once.
    const floorUrl = "floor://localhost/" + encodeURIComponent(channelFetch);
    function floorCall(payload) {
        const binary = isBinary(payload);
        return fetch(floorUrl, {
            method: "POST",
            body: binary ? payload : JSON.stringify(payload),
            headers: {
                "Content-Type": binary ? "application/octet-stream" : "application/json",
                "Oriel-Callback": "1",
                "Oriel-Error": "2",
                "Oriel-Invoke-Key": "floor",
                "Oriel-Channel-Id": "1",
            },
        }).then((response) => response.text()).then((text) => {
            if (text !== "ok") throw new Error("unexpected floor answer: " + text);
        });
    }

    const call = who === "shell" ? shellCall : floorCall;

    function percentile(sorted, p) {
        if (sorted.length === 0) return null;
        return sorted[Math.min(sorted.length - 1, Math.floor(p * sorted.length))];
    }

    // Calls for `seconds`, keeping `inFlight` of them outstanding; latency of each call in ms.
    async function roundTrips(inFlight, seconds) {
        const latencies = [];
        const end = performance.now() + seconds * 1000;
        async function worker() {
            while (performance.now() < end) {
                const t = performance.now();
                await call({});
                latencies.push(performance.now() - t);
            }
        }
        const start = performance.now();
        await Promise.all(Array.from({ length: inFlight }, worker));
        const elapsed = (performance.now() - start) / 1000;
        latencies.sort((a, b) => a - b);
        return {
            calls: latencies.length,
            per_second: latencies.length / elapsed,
            p50_ms: percentile(latencies, 0.5),
            p99_ms: percentile(latencies, 0.99),
        };
    }

    // A payload whose body is `size` bytes: JSON {"data":"aaa..."} or that many bytes.
    function payloadOf(kind, size) {
        if (kind === "binary") {
            const bytes = new Uint8Array(size);
            for (let i = 0; i < size; i++) bytes[i] = i & 0xff;
            return bytes;
        }
        return { data: "a".repeat(size - '{"data":""}'.length) };
    }

    async function largeCalls(kind, size, repeats) {
        let payload = payloadOf(kind, size);
        await call(payload);  // warm: the first call of a size pays for buffers that later ones reuse
        await post("/sync", { phase: "start", kind, size });
        const times = [];
        for (let i = 0; i < repeats; i++) {
            const t = performance.now();
            await call(payload);
            times.push(performance.now() - t);
        }
        await post("/sync", { phase: "end", kind, size });
        payload = null;
        times.sort((a, b) => a - b);
        return { kind, size, times_ms: times, median_ms: times[Math.floor(times.length / 2)] };
    }

    const log = document.getElementById("log");
    await post("/dcl", { bridge: who === "shell" });  // the server starts watching the processes
    try {
        const plan = await (await fetch("/plan")).json();
        const result = { who, isolated: self.crossOriginIsolated, bridge: [], large: [] };
        for (const inFlight of plan.in_flight) {
            await roundTrips(inFlight, plan.warmup_seconds);
            result.bridge.push({ in_flight: inFlight, ...(await roundTrips(inFlight, plan.seconds)) });
        }
        for (const step of plan.large) {
            result.large.push(await largeCalls(step.kind, step.size, step.repeats));
        }
        result.blocked = blocked;
        log.textContent = "done";
        await post("/report", { event: "bridge", result });
    } catch (error) {
        log.textContent = "failed: " + error;
        await post("/report", { event: "bridge", error: String(error && error.stack || error), blocked });
    }
})();
