"""The built-in sample portal: what a namespace answers when its script has no route.

It is also the demo's portal, so the data looks like a real working day: two
source systems, long titles, relative and absolute links, three unread notices
that disappear once marked read, and an offered update whose installer this
simulator serves itself.
"""

import html
import json
import threading

BAD_TOKEN = "bad-token"
LATEST = "2.0.17"
INSTALLER_NAME = "ravo-approval-tray-setup-%s.exe" % LATEST
SAMPLE_TOKEN = "pemra-demo-token-7f3a9c"

_FLOWS = [
    # (source, sourceName, title, flowName, nodeName, applicant, deptName, createdAt)
    ("", "网上办事大厅", "关于申请2026年度学院实验室安全改造专项经费的请示（含设备采购清单及预算明细）",
     "专项经费申请", "学院负责人审批", "李建国", "化学与材料工程学院", "2026-11-27 09:12"),
    ("", "网上办事大厅", "教职工因公出国（境）参加国际学术会议审批表——第十七届亚太计算力学大会",
     "因公出国审批", "国际处审核", "陈思远", "力学与工程科学系", "2026-11-27 08:47"),
    ("oa", "协同办公", "关于召开2026—2027学年第一学期期末教学工作检查会议的通知（会签）",
     "发文会签", "部门会签", "赵雅琴", "教务处", "2026-11-26 17:30"),
    ("", "网上办事大厅", "研究生学位论文答辩委员会组成及答辩安排审批（2026年冬季学位申请批次）",
     "答辩安排审批", "研究生院审核", "孙浩然", "研究生院", "2026-11-26 16:05"),
    ("oa", "协同办公", "关于调整校园网出口带宽及信息化建设项目续签服务合同的请示",
     "合同审批", "分管校领导审批", "周明华", "信息化建设与管理处", "2026-11-26 14:22"),
    ("", "网上办事大厅", "横向科研项目经费报销：高性能计算集群维护服务费（第三季度）",
     "科研经费报销", "项目负责人确认", "吴晓东", "计算机科学与技术学院", "2026-11-26 11:40"),
    ("oa", "协同办公", "关于推荐2026年度校级优秀共产党员和优秀党务工作者的请示",
     "请示报告", "党委办公室审核", "郑丽君", "党委组织部", "2026-11-25 18:03"),
    ("", "网上办事大厅", "学生宿舍楼消防设施维修改造工程零星采购申请（含第三方检测报告）",
     "采购申请", "资产处审核", "王志强", "后勤保障处", "2026-11-25 15:16"),
    ("oa", "协同办公", "关于2027年寒假期间校园安全稳定工作值班安排的通知（征求意见稿）",
     "发文审核", "办公室核稿", "冯晓燕", "保卫处", "2026-11-25 10:58"),
    ("", "网上办事大厅", "教师职务聘任申报材料审核：副教授岗位（自然科学类）第二批次",
     "职称评审", "人事处复核", "何俊峰", "人事处", "2026-11-24 16:44"),
    ("oa", "协同办公", "关于举办第二十届校园科技文化节暨大学生创新创业成果展的请示",
     "活动审批", "团委审核", "许诺", "校团委", "2026-11-24 09:31"),
    ("", "网上办事大厅", "公用房调配申请：新建交叉学科研究平台过渡用房（理科楼三层东侧）",
     "公用房调配", "房产科审核", "马文博", "科学技术研究院", "2026-11-23 13:20"),
]

_NOTICES = [
    (101, "关于2026年冬季学期校园一卡通系统升级停机的通知", "信息化建设与管理处", "2026-11-27 10:00"),
    (102, "关于做好2027年元旦、春节期间安全稳定工作的通知", "党委办公室", "2026-11-26 15:30"),
    (103, "关于开展2026年度教职工年度考核工作的通知", "人事处", "2026-11-25 09:00"),
]

_NEWS = [
    ("我校在全国大学生数学建模竞赛中获一等奖六项", "党委宣传部", "2026-11-27"),
    ("学校召开2026年秋季学期教学工作会议", "教务处", "2026-11-26"),
    ("新图书馆正式开放 提供两千余个自习座位", "图书馆", "2026-11-25"),
    ("第十二届研究生学术论坛开幕", "研究生院", "2026-11-24"),
]


def _json(value, status=200):
    return {"status": status, "json": value}


def _html(title, text):
    page = ("<!doctype html><html lang=\"zh-CN\"><head><meta charset=\"utf-8\">"
            "<title>%s</title></head><body><h1>%s</h1><p>%s</p></body></html>"
            % (html.escape(title), html.escape(title), html.escape(text)))
    return {"status": 200, "headers": {"Content-Type": "text/html; charset=utf-8"}, "body": page}


def _token(headers):
    auth = headers.get("Authorization", "")
    return auth[len("Bearer "):] if auth.startswith("Bearer ") else None


class SamplePortal:
    """Per-namespace state of the sample: which notices were marked read."""

    def __init__(self, installer_size, installer_sha256, signing_key=None):
        self.installer_size = installer_size
        self.installer_sha256 = installer_sha256
        self.signing_key = signing_key
        self._lock = threading.Lock()
        self._read = {}

    def reset(self, ns):
        with self._lock:
            self._read.pop(ns, None)

    def pending(self, port):
        items = []
        for i, (src, src_name, title, flow, node, who, dept, at) in enumerate(_FLOWS):
            sn = "%s2026%04d" % ("OA" if src else "WB", 1101 + i)
            if src:
                url = "https://localhost:%d/oa/flow/view.html?sn=%s" % (port, sn)
            else:
                url = "/portal/approval/detail.html?sn=" + sn
            # taskId is opaque to the client; vary its type on purpose.
            task = [9000 + i, "T-%d" % (9000 + i), {"id": 9000 + i, "node": node}][i % 3]
            items.append({"sn": sn, "taskId": task, "source": src, "sourceName": src_name,
                          "subtitle": "%s · %s" % (flow, node), "title": title,
                          "flowName": flow, "nodeName": node, "applicant": who,
                          "deptName": dept, "createdAt": at, "url": url})
        return items

    def notices(self, ns):
        with self._lock:
            read = set(self._read.get(ns, ()))
        return [{"id": i, "title": t, "deptName": d, "publishedAt": at,
                 "url": "/portal/notices.html?id=%d" % i}
                for i, t, d, at in _NOTICES if i not in read]

    def mark_read(self, ns, body):
        try:
            ids = json.loads(body)["ids"]
            if not isinstance(ids, list) or not all(
                    isinstance(i, int) and not isinstance(i, bool) for i in ids):
                raise ValueError
        except (ValueError, KeyError, TypeError):
            return _json({"ok": False, "error": "请求格式不对"}, 400)
        with self._lock:
            self._read.setdefault(ns, set()).update(ids)
        return _json({"ok": True})

    def manifest(self, port, prefix):
        return {"ok": True, "platform": "tray", "latest": LATEST,
                "url": "https://localhost:%d%s/downloads/%s" % (port, prefix, INSTALLER_NAME),
                "sha256": self.installer_sha256, "size": self.installer_size,
                "notes": "提醒卡片支持校园新闻；修复若干显示问题。", "force": False,
                "publishedAt": "2026-12-01 10:00"}

    def reply(self, req, overrides):
        """Returns the reply for req, a dict as in script.json."""
        path, method = req["route_path"], req["method"]
        api = {
            "/portal/api/app/pending_all": lambda: self.pending(req["port"]),
            "/portal/api/app/notices/unread": lambda: self.notices(req["ns"]),
            "/portal/api/app/news": lambda: [
                {"title": t, "deptName": d, "publishedAt": at,
                 "url": "/portal/news/%d.html" % (i + 1)} for i, (t, d, at) in enumerate(_NEWS)],
        }
        if path == "/portal/api/app/version" and method in ("GET", "HEAD"):
            if self.signing_key:
                # Signed like a release, with the plain fields beside for unkeyed builds.
                return {"status": 200, "signed_json": self.manifest(req["port"], req["prefix"])}
            return _json(self.manifest(req["port"], req["prefix"]))
        if path == "/downloads/" + INSTALLER_NAME and method in ("GET", "HEAD"):
            return {"status": 200, "installer": True}
        if path.startswith("/portal/api/"):
            token = _token(req["headers"])
            if path == "/portal/api/app/ping" and method in ("GET", "HEAD"):
                if not token or token == BAD_TOKEN:
                    return _json({"ok": False, "error": "令牌无效"}, 401)
                return _json({"ok": True, "name": "王晓明", "userNo": "20190123"})
            known = path in api or path == "/portal/api/app/notices/read"
            if not known:
                return _json({"ok": False, "error": "接口不存在"}, 404)
            if not token or token == BAD_TOKEN:
                return _json({"ok": False, "error": "令牌无效或已撤销"}, 401)
            if path == "/portal/api/app/notices/read":
                if method != "POST":
                    return _json({"ok": False, "error": "只接受 POST"}, 405)
                return self.mark_read(req["ns"], req["body"])
            if method not in ("GET", "HEAD"):
                return _json({"ok": False, "error": "只接受 GET"}, 405)
            return _json({"ok": True, "items": api[path]()})
        pages = {
            "/portal/app-token.html": ("token_page_html", "个人访问令牌",
                                       "你的令牌：" + SAMPLE_TOKEN + "（模拟门户，任何令牌都可用，bad-token 除外）"),
            "/portal/mine.html": ("mine_html", "我的待办", "这里列出你的全部待办事项（模拟门户）。"),
            "/portal/notices.html": ("notices_html", "通知公告", "通知公告详情（模拟门户）。"),
        }
        if path in pages:
            key, title, text = pages[path]
            if isinstance(overrides.get(key), str):
                return {"status": 200, "headers": {"Content-Type": "text/html; charset=utf-8"},
                        "body": overrides[key]}
            return _html(title, text)
        if method in ("GET", "HEAD") and not path.startswith("/downloads/"):
            # Item, notice and news links of the sample land here in the demo.
            return _html("模拟门户页面", "这是模拟门户里的页面：" + req["path"])
        return _json({"ok": False, "error": "not found"}, 404)
